// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the careful writer and reader: the pieces files.cpp,
// file_reads.cpp, in_place_write.cpp and backups.cpp share. Not for use
// outside src/os.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "os/files.h"

namespace gds::file_parts {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Hands the descriptor over: the caller closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The folder part of a path, with its trailing '/', or "" for a bare name
// (the current directory).
std::string FolderOf(const std::string& path);
const char* FolderForCalls(const std::string& folder);

FileWrite Failed(SaveResult result, int error);
FileWrite Refused(std::string reason);

constexpr const char* kInUse = "in use by another program";

// "is a directory", "is a FIFO", ... for what is not a regular file.
std::string NotRegularReason(mode_t mode);

// Waits for an flock of `operation` (LOCK_SH, LOCK_EX) on `fd`, looking
// again every 20 ms for at most `wait_ms`, through `time` when given. 0,
// EWOULDBLOCK when another program kept it for the whole wait, or the
// errno of a failing flock.
int WaitForLock(int fd, int operation, uint32_t wait_ms, Timebase* time);

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::span<const uint8_t> bytes, const WriteCalls& calls);
int Sync(int fd, const WriteCalls& calls);
int Reserve(int fd, off_t length);
void SyncFolder(const std::string& folder);

// A file made by WriteAtFreeName: its name and identity, or the errno.
struct MadeFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  int error = 0;
};

// Writes `bytes` as a new file of mode `mode` (this user's) in `folder`
// through a temporary file there, synced, and puts it at the first of
// name(1), name(2), ... name(`names`) where nothing is: never over
// anything, never through a link. error EEXIST when every name is taken.
MadeFile WriteAtFreeName(const std::string& folder, const std::function<std::string(int)>& name, int names,
                         std::span<const uint8_t> bytes, mode_t mode);

// InterruptedSaveBackups for a target already followed through its
// links. `held_lock`: a descriptor of the target on which this process
// holds the lock (or -1).
std::vector<LeftBackup> LeftBackupsOf(const std::string& target, const std::string& state_folder, int held_lock);

// Keeps `old`, the target's contents, in a backup of its own: beside the
// target, else in the turn's state folder, at the first free name. On
// failure the path is empty and `failure` says why.
MadeFile KeepBackup(const std::string& target, std::span<const uint8_t> old, const InPlaceTurn& turn,
                    FileWrite& failure);

// Removes the backup `made`, and only it: nothing that has since taken
// its name.
void RemoveBackup(const MadeFile& made);

// The write in place of WriteFileAtomically, on `fd`, the target opened
// for writing (`info` its fstat).
FileWrite WriteInPlace(int fd, const std::string& target, const struct stat& info, std::span<const uint8_t> bytes,
                       const WriteCalls& calls);

}  // namespace gds::file_parts
