// Files, done carefully: the one writer every file of ours goes through
// (design files, the simulated chip's cells, screenshots, recovery files),
// reading a small file without ever blocking, and the lookups the Load and
// Save commands make. Relative names are taken in the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gds {

// True when `name` is an existing regular file (a symbolic link counts by
// what it points to); a directory, a device or a missing name does not
// count. Errors of the lookup are discarded.
bool FileExists(const std::string& name);

// Why `path` (followed through links) cannot stand for a regular file, as
// one short phrase ("is a directory", "is a FIFO", ...); nothing when it is
// a regular file or does not exist. Never opens it.
std::optional<std::string> NotARegularFile(const std::string& path);

// True for the kernel's data sinks /dev/null, /dev/zero and /dev/full (by
// their device numbers, whatever their names): devices that take or refuse
// any write at once, never block and do nothing else. Never opens `path`.
bool IsDataSink(const std::string& path);

// Files may come from a file system that ignores letter case. Every
// regular file in the folder of `name` whose name differs from it at most
// in (ASCII) letter case, sorted by name, each with the folder part of
// `name` in front.
std::vector<std::string> FilesMatchingIgnoringCase(const std::string& name);

// Returns `name` when it exists as given; otherwise the one file of
// FilesMatchingIgnoringCase; nothing when there is none or there are
// several.
std::optional<std::string> FindFileIgnoringCase(const std::string& name);

// `path` as an absolute name, for messages: relative names are taken in
// the current directory; nothing else is resolved.
std::string AbsolutePath(const std::string& path);

enum class SaveResult : uint8_t {
  Saved,
  // Bad name or path, a folder where files cannot be created, a target
  // that exists but cannot be written or is not a regular file, or (for
  // WriteNewFile) one that exists: nothing was touched.
  CannotCreate,
  // A write, flush, close or the final rename failed (a full disk, say):
  // the old file, if any, is as it was and no temporary file is left.
  WriteFailed,
};

// The outcome of a write, with the system's reason when it failed.
struct FileWrite {
  SaveResult result = SaveResult::Saved;
  int error = 0;       // the errno behind a failure, or 0 for our own reasons
  std::string reason;  // e.g. "Permission denied", "is a FIFO"; empty when saved

  bool ok() const { return result == SaveResult::Saved; }
  bool operator==(SaveResult other) const { return result == other; }
};

// The system calls made once the target has been checked, replaceable so
// that tests can make one fail or stop. An empty member means the real call.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
  // Reserves the file's new length before it is written in place.
  std::function<int(int fd, off_t length)> allocate;
};

// Writes `bytes` as the whole new contents of `path`, so that the file
// holds either its old contents or all of the new ones, whatever happens:
// - they go to a temporary file beside the target, created afresh under a
//   name of ours (never through a link planted there), written, synced to
//   disk and renamed over the target, and the folder is synced;
// - an existing target keeps its permission bits, owner and group; a
//   symbolic link stays and the file it points to gets the new contents;
// - a target that is not a regular file (a folder, FIFO, device) is never
//   replaced: CannotCreate with the reason;
// - where the target has other hard links, belongs to someone the new file
//   cannot be given to, or its folder takes no new files while the file
//   itself is writable, the space for the new contents is reserved first
//   and the file is then written in place and synced;
// - temporary files that editors killed in the middle of a save left in
//   that folder (ours by name and owner, their process gone) are removed.
FileWrite WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                              const WriteCalls& calls = {});

// As WriteFileAtomically, for a file that must not exist yet: when `path`
// exists, nothing is written and the result is CannotCreate with error
// EEXIST, even against a file made at the same moment by another program.
// A symbolic link at `path` counts as an existing file, unless `links` is
// Follow: a link to nothing then gets its target made.
enum class NewFileLinks : uint8_t { Refuse, Follow };
FileWrite WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, const WriteCalls& calls = {},
                       NewFileLinks links = NewFileLinks::Refuse);

enum class ReadResult : uint8_t {
  Read,
  NotFound,    // no such file, or not a regular file
  CannotOpen,  // exists but cannot be opened for reading
  ReadFailed,  // opened, but reading failed
};

// Reads the start of a regular file into `buffer`, as much as fits, and
// sets `got` to the number of bytes read. Never blocks: a FIFO or a device
// of that name is NotFound. `reason`, when given, gets the system's reason
// for anything but Read.
ReadResult ReadFilePrefix(const std::string& path, std::span<uint8_t> buffer, size_t& got,
                          std::string* reason = nullptr);

// The same from a descriptor already open, from its start.
ReadResult ReadFilePrefix(int fd, std::span<uint8_t> buffer, size_t& got);

}  // namespace gds
