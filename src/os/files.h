// Files, done carefully: the one writer every file of ours goes through
// (design files, the simulated chip's cells, screenshots), reading a small
// file without ever blocking, and the lookups the Load and Save commands
// make. Relative names are taken in the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace gds {

// True when `name` is an existing regular file (a symbolic link counts by
// what it points to); a directory, a device or a missing name does not
// count. Errors of the lookup are discarded.
bool FileExists(const std::string& name);

// Files may come from a file system that ignores letter case. Returns
// `name` when it exists as given; otherwise the one file in the same folder
// whose name differs from it only in (ASCII) letter case; nothing when
// there is no such file or there are several.
std::optional<std::string> FindFileIgnoringCase(const std::string& name);

enum class SaveResult : uint8_t {
  Saved,
  // Bad name or path, a folder where files cannot be created, or a target
  // that exists but cannot be written: nothing was touched.
  CannotCreate,
  // A write, flush, close or the final rename failed: the old file, if any,
  // is as it was and no temporary file is left.
  WriteFailed,
};

// The system calls made once the target has been checked, replaceable so
// that tests can make one fail. An empty member means the real call.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};

// Writes `bytes` as the whole new contents of `path`. They go to a
// temporary file in the target's folder, which replaces the target only
// when every byte is written, flushed to disk and the file is closed. An
// existing target keeps its permission bits; a symbolic link is kept and
// the file it points to is replaced.
SaveResult WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                               const WriteCalls& calls = {});

enum class ReadResult : uint8_t {
  Read,
  NotFound,    // no such file, or not a regular file
  CannotOpen,  // exists but cannot be opened for reading
  ReadFailed,  // opened, but reading failed
};

// Reads the start of a regular file into `buffer`, as much as fits, and
// sets `got` to the number of bytes read. Never blocks: a FIFO or a device
// of that name is NotFound.
ReadResult ReadFilePrefix(const std::string& path, std::span<uint8_t> buffer, size_t& got);

}  // namespace gds
