// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file in place, for the files no rename can replace (hard
// links, a folder that takes no new file, someone else's file): no step of
// it is atomic, so the old contents are kept in a backup that outlives
// any write killed half-way, and writers take turns under a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "os/file_parts.h"

namespace gds::file_parts {
namespace {

constexpr uint32_t kLockPollMs = 20;
// Backups in the state folder carry the target's whole path in their name;
// longer than this, the name keeps the path's end and a hash of the whole.
constexpr size_t kMaxBackupName = 200;

std::string BaseOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

std::string BesideName(const std::string& target) { return FolderOf(target) + "." + BaseOf(target) + ".old"; }

// The target's resolved absolute path, '%' and '/' escaped as %25 and %2F,
// so that no two files share a name and the name says whose it is.
std::string StateName(const std::string& target, const std::string& state_folder) {
  if (state_folder.empty()) return {};
  char* real = realpath(target.c_str(), nullptr);
  if (real == nullptr) return {};
  const std::string resolved = real;
  std::free(real);
  std::string name;
  for (const char c : resolved) {
    if (c == '%') {
      name += "%25";
    } else if (c == '/') {
      name += "%2F";
    } else {
      name += c;
    }
  }
  if (name.size() > kMaxBackupName) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : resolved) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    name = std::string(hex) + "-" + name.substr(name.size() - (kMaxBackupName - 17));
  }
  std::string folder = state_folder;
  if (!folder.ends_with('/')) folder += '/';
  return folder + name + ".old";
}

bool IsRegularFile(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Waits for the exclusive lock on `fd`. 0, EWOULDBLOCK when another
// program kept it for the whole wait, or the errno of a failing flock.
int TakeLock(int fd, const InPlaceTurn& turn) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t start_us = turn.time != nullptr ? turn.time->NowUs() : 0;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    const uint64_t waited_ms =
        turn.time != nullptr
            ? (turn.time->NowUs() - start_us) / 1000
            : static_cast<uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count());
    if (waited_ms >= turn.lock_wait_ms) return EWOULDBLOCK;
    if (turn.time != nullptr) {
      turn.time->DelayMs(kLockPollMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
  }
}

// The whole of the file open as `fd`, from its start; the errno on failure.
int ReadWhole(int fd, off_t size, std::vector<uint8_t>& bytes) {
  bytes.assign(static_cast<size_t>(size), 0);
  size_t got = 0;
  if (ReadFilePrefix(fd, bytes, got) != ReadResult::Read) return errno != 0 ? errno : EIO;
  if (got != bytes.size()) return EAGAIN;  // changed by a writer that ignores the lock
  uint8_t more = 0;
  if (pread(fd, &more, 1, size) > 0) return EAGAIN;
  return 0;
}

// Keeps `old` in a backup: beside the target, else in the state folder.
// The backup's path, or "" with `failure` set.
std::string KeepBackup(const std::string& target, std::span<const uint8_t> old, const InPlaceTurn& turn,
                       FileWrite& failure) {
  // Readable by this user only: the file may have been shared more widely,
  // but a backup lying about is nobody else's business.
  constexpr mode_t kBackupMode = 0600;
  const std::string beside = BesideName(target);
  int error = WriteReplacing(beside, old, kBackupMode);
  if (error == 0) return beside;
  const std::string elsewhere = StateName(target, turn.state_folder);
  if (!elsewhere.empty()) {
    const int made = MakeUserFolders(FolderOf(elsewhere).substr(0, FolderOf(elsewhere).size() - 1));
    const int second = made != 0 ? made : WriteReplacing(elsewhere, old, kBackupMode);
    if (second == 0) return elsewhere;
    error = second;
  }
  const bool full = error == ENOSPC || error == EDQUOT || error == EIO;
  failure = full ? Failed(SaveResult::WriteFailed, error)
                 : FileWrite{SaveResult::CannotCreate, error,
                             std::string("no backup of the old contents can be kept: ") + std::strerror(error), {}};
  return {};
}

void RemoveBackup(const std::string& backup) {
  unlink(backup.c_str());
  SyncFolder(FolderOf(backup));
}

void Step(const InPlaceTurn& turn, InPlaceStep step) {
  if (turn.after_step) turn.after_step(step);
}

// The new contents in place, the space reserved first (beyond the end,
// without changing what the file shows) so that a full disk stops the
// write before any byte is changed. File systems that cannot reserve space
// are written all the same. -1 when the reserve failed, so nothing
// changed; else 0 or the errno.
int WriteContents(int fd, std::span<const uint8_t> bytes, const WriteCalls& calls, const InPlaceTurn& turn,
                  int& reserve_error) {
  const auto length = static_cast<off_t>(bytes.size());
  const int reserved = calls.allocate ? calls.allocate(fd, length) : Reserve(fd, length);
  if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    reserve_error = errno;
    return -1;
  }
  Step(turn, InPlaceStep::Reserved);
  if (lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int error = WriteAll(fd, bytes, calls)) return error;
  Step(turn, InPlaceStep::Written);
  if (ftruncate(fd, length) != 0) return errno;
  Step(turn, InPlaceStep::Cut);
  if (const int error = Sync(fd, calls)) return error;
  Step(turn, InPlaceStep::Synced);
  return 0;
}

}  // namespace

}  // namespace gds::file_parts

namespace gds {

int MakeUserFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace gds

namespace gds::file_parts {

std::string StaleBackupOf(const std::string& target, const std::string& state_folder, int held_lock) {
  // A write under way holds the lock from before its backup is made until
  // after it is gone: with the lock free, a backup is one a killed write
  // left. Checked while holding it, so that no write ends meanwhile.
  Descriptor fd(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info{};
  if (held_lock < 0 && fd.Open() && fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
      flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
    return {};
  }
  for (const std::string& candidate : {BesideName(target), StateName(target, state_folder)}) {
    if (!candidate.empty() && IsRegularFile(candidate)) return candidate;
  }
  return {};
}

FileWrite WriteInPlace(int fd, const std::string& target, const struct stat& info, std::span<const uint8_t> bytes,
                       const WriteCalls& calls) {
  const InPlaceTurn& turn = calls.in_place;
  if (turn.held_lock < 0) {
    const int locked = TakeLock(fd, turn);
    if (locked == EWOULDBLOCK) return FileWrite{SaveResult::WriteFailed, EWOULDBLOCK, "in use by another program", {}};
    // A file system without locks (some network ones) is written all the
    // same: the backup still outlives a kill.
    if (locked != 0 && locked != ENOLCK && locked != EINVAL && locked != EOPNOTSUPP) {
      return Failed(SaveResult::CannotCreate, locked);
    }
  }
  Step(turn, InPlaceStep::Locked);

  // The old contents, read through a descriptor of our own (the one given
  // may be open for writing only), from the same file.
  const Descriptor reader(open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now{};
  if (!reader.Open()) {
    return Refused(std::string("cannot be read, so no backup of its old contents can be kept: ") +
                   std::strerror(errno));
  }
  if (fstat(reader.Get(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    return Failed(SaveResult::WriteFailed, EAGAIN);
  }
  std::vector<uint8_t> old;
  if (const int error = ReadWhole(reader.Get(), now.st_size, old)) return Failed(SaveResult::WriteFailed, error);

  FileWrite failure;
  const std::string backup = KeepBackup(target, old, turn, failure);
  if (backup.empty()) return failure;
  Step(turn, InPlaceStep::BackupKept);

  int reserve_error = 0;
  const int error = WriteContents(fd, bytes, calls, turn, reserve_error);
  if (error < 0) {
    RemoveBackup(backup);  // nothing was changed
    return Failed(SaveResult::WriteFailed, reserve_error);
  }
  if (error != 0) {
    // Part of the new contents may be in: put the old ones back, with the
    // real calls. Where even that fails, the backup is all there is.
    const WriteCalls real;
    const bool restored = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old, real) == 0 &&
                          ftruncate(fd, static_cast<off_t>(old.size())) == 0 && Sync(fd, real) == 0;
    FileWrite failed = Failed(SaveResult::WriteFailed, error);
    if (restored) {
      RemoveBackup(backup);
    } else {
      failed.reason += "; the old contents are kept in " + backup;
    }
    return failed;
  }
  RemoveBackup(backup);
  Step(turn, InPlaceStep::BackupRemoved);
  return FileWrite{};
}

}  // namespace gds::file_parts
