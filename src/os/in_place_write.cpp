// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file in place, for the files no rename can replace (hard
// links, a folder that takes no new file, someone else's file): no step of
// it is atomic, so the old contents are kept in a backup that outlives
// any write killed half-way (backups.cpp), and writers take turns under a
// lock, which readers take shared.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/file_parts.h"

namespace gds::file_parts {
namespace {

constexpr uint32_t kLockPollMs = 20;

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

int WaitForLock(int fd, int operation, uint32_t wait_ms, Timebase* time) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t start_us = time != nullptr ? time->NowUs() : 0;
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    const uint64_t waited_ms =
        time != nullptr ? (time->NowUs() - start_us) / 1000
                        : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count());
    if (waited_ms >= wait_ms) return EWOULDBLOCK;
    if (time != nullptr) {
      time->DelayMs(kLockPollMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
  }
}

FileWrite WriteInPlace(int fd, const std::string& target, const struct stat& info, std::span<const uint8_t> bytes,
                       const WriteCalls& calls) {
  const InPlaceTurn& turn = calls.in_place;
  if (turn.held_lock < 0) {
    const int locked = WaitForLock(fd, LOCK_EX, turn.lock_wait_ms, turn.time);
    if (locked == EWOULDBLOCK) return FileWrite{SaveResult::WriteFailed, EWOULDBLOCK, kInUse, {}, {}};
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
  const MadeFile backup = KeepBackup(target, old, turn, failure);
  if (backup.path.empty()) return failure;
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
      failed.kept_backup = backup.path;
      failed.reason += "; the old contents are kept in " + backup.path;
    }
    return failed;
  }
  RemoveBackup(backup);
  Step(turn, InPlaceStep::BackupRemoved);
  return FileWrite{};
}

}  // namespace gds::file_parts
