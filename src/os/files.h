// SPDX-License-Identifier: GPL-3.0-or-later
// Files, done carefully: the one writer every file of ours goes through
// (design files, the simulated chip's cells, screenshots, recovery files),
// reading a small file without ever blocking, and the lookups the Load and
// Save commands make. Relative names are taken in the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/timebase.h"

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

// Why a write of `path` (followed through links) is sure to be refused,
// as WriteFileAtomically would say it ("is a directory", "Permission
// denied", ...); nothing when it may go ahead. Changes nothing, so that a
// long job can check its output before it starts.
std::optional<std::string> CannotBeWritten(const std::string& path);

// Makes `folder` and any folder above it that is missing, each for this
// user only (mode 0700). 0, or the errno.
int MakeUserFolders(const std::string& folder);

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

// A backup of a file's old contents that a write in place, killed before
// it ended, left (see InterruptedSaveBackups).
struct LeftBackup {
  std::string path;
  std::time_t modified = 0;  // when that write kept it

  bool operator==(const LeftBackup&) const = default;
};

// The outcome of a write, with the system's reason when it failed.
struct FileWrite {
  SaveResult result = SaveResult::Saved;
  int error = 0;       // the errno behind a failure, or 0 for our own reasons
  std::string reason;  // e.g. "Permission denied", "is a FIFO"; empty when saved
  // The backups earlier writes in place of the target left, for the user
  // to hear of: found before this write began, and still there whatever
  // its outcome.
  std::vector<LeftBackup> interrupted_backups;
  // A write in place that failed half-way and could not put the old
  // contents back: the backup that holds them (the reason names it too).
  // Empty for every other failure, which leaves the target as it was.
  std::string kept_backup;

  bool ok() const { return result == SaveResult::Saved; }
  bool operator==(SaveResult other) const { return result == other; }
};

// How long a write in place, or a read, waits for another program's turn
// at a file before it gives up: "in use by another program".
constexpr uint32_t kLockWaitMs = 3000;

// The steps of a write in place, in their order.
enum class InPlaceStep : uint8_t { Locked, BackupKept, Reserved, Written, Cut, Synced, BackupRemoved };

// How a write in place takes its turn at the file and keeps its old
// contents.
struct InPlaceTurn {
  // Where a backup goes when the target's own folder takes no new file
  // (made when missing, for this user only); empty: nowhere else.
  std::string state_folder;
  // A descriptor of the target on which the caller already holds an
  // exclusive flock (the simulated chip's turn): the write takes no lock of
  // its own, which would wait for the caller's.
  int held_lock = -1;
  // While another program holds the lock the write looks again every 20 ms,
  // for at most this long, its waits going through `time` when given (the
  // editor's platform keeps taking its events in them).
  uint32_t lock_wait_ms = kLockWaitMs;
  Timebase* time = nullptr;
  // Tests: called after each step, to stop the write there.
  std::function<void(InPlaceStep)> after_step;
};

// How a write is made: the system calls made once the target has been
// checked, replaceable so that tests can make one fail or stop (an empty
// member means the real call), and the turn of a write in place.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
  // Reserves the file's new length before it is written in place.
  std::function<int(int fd, off_t length)> allocate;
  InPlaceTurn in_place;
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
//   itself is writable, it is written in place, which no rename can make
//   atomic, so: the write holds an exclusive flock on the file throughout
//   (writers take turns; one that finds it held waits a bounded time, then
//   fails, "in use by another program"; readers take it shared); the old
//   contents are first kept in a backup, ".NAME.old" beside the target or,
//   where that folder takes no new file, in the state folder under a name
//   made of the target's whole path, written as carefully as any file and
//   synced. Whatever is found at that name (a backup a killed write left,
//   a FIFO, someone else's file) is never replaced: the backup takes the
//   next free name, ".NAME.old-2", "-3", ... Then the space for the new
//   contents is reserved, the file written, cut to its length and synced,
//   and only then is the backup removed, and no other. A write killed in
//   between leaves the backup; a write that fails in between puts the old
//   contents back, or where even that fails keeps the backup (kept_backup);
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

// The backups interrupted writes in place left of `path` (followed
// through links), beside it and in `state_folder`, in the order of their
// names: none while a write of that file still runs (it holds the file's
// lock). Only our own count: a regular file of this user that no one else
// may write, at a backup's name; a link, a FIFO or another user's file
// there is no backup of ours. The backups are the user's: no write ever
// removes them.
std::vector<LeftBackup> InterruptedSaveBackups(const std::string& path, const std::string& state_folder);

enum class ReadResult : uint8_t {
  Read,
  NotFound,    // no such file, or not a regular file
  CannotOpen,  // exists but cannot be opened for reading
  ReadFailed,  // opened, but reading failed
  InUse,       // another program kept writing it in place for the whole wait
};

// How a read waits for a write in place of the file to end: as the
// writers wait for each other (InPlaceTurn).
struct ReadTurn {
  uint32_t lock_wait_ms = kLockWaitMs;
  Timebase* time = nullptr;
};

// Reads the start of a regular file into `buffer`, as much as fits, and
// sets `got` to the number of bytes read, under a shared lock on the file,
// so that it never sees a file half-way through a write in place. Never
// blocks: a FIFO or a device of that name is NotFound, a lock held longer
// than the turn waits is InUse. `reason`, when given, gets the system's
// reason for anything but Read ("in use by another program" for InUse).
ReadResult ReadFilePrefix(const std::string& path, std::span<uint8_t> buffer, size_t& got,
                          std::string* reason = nullptr, const ReadTurn& turn = {});

// The same from a descriptor already open, from its start, without a lock.
ReadResult ReadFilePrefix(int fd, std::span<uint8_t> buffer, size_t& got);

}  // namespace gds
