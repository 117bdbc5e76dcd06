// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the careful writer: the pieces files.cpp and in_place_write.cpp
// share. Not for use outside src/os.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <span>
#include <string>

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

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::span<const uint8_t> bytes, const WriteCalls& calls);
int Sync(int fd, const WriteCalls& calls);
int Reserve(int fd, off_t length);
void SyncFolder(const std::string& folder);

// Writes `bytes` as a new file of mode `mode` (this user's) at `path`
// through a temporary file beside it, synced and renamed over whatever is
// at `path` (a link there is replaced, never followed). 0 or the errno.
int WriteReplacing(const std::string& path, std::span<const uint8_t> bytes, mode_t mode);

// InterruptedSaveBackup for a target already followed through its links;
// "" for none. `held_lock`: a descriptor of the target on which this
// process holds the lock (or -1).
std::string StaleBackupOf(const std::string& target, const std::string& state_folder, int held_lock);

// The write in place of WriteFileAtomically, on `fd`, the target opened
// for writing (`info` its fstat).
FileWrite WriteInPlace(int fd, const std::string& target, const struct stat& info, std::span<const uint8_t> bytes,
                       const WriteCalls& calls);

}  // namespace gds::file_parts
