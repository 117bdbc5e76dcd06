// SPDX-License-Identifier: GPL-3.0-or-later
// The careful writer: temporary files beside the target, renamed over it
// once whole and on disk; the checks a target gets first; new files that
// never replace anything.
#include "os/files.h"

#include "os/file_parts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace gds {
namespace file_parts {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* FolderForCalls(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

FileWrite Failed(SaveResult result, int error) { return FileWrite{result, error, std::strerror(error), {}, {}}; }
FileWrite Refused(std::string reason) { return FileWrite{SaveResult::CannotCreate, 0, std::move(reason), {}, {}}; }

std::string NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

}  // namespace file_parts

namespace {

using file_parts::Descriptor;
using file_parts::Failed;
using file_parts::FolderForCalls;
using file_parts::FolderOf;
using file_parts::NotRegularReason;
using file_parts::Refused;

// Symbolic links are followed at most this deep, as the kernel does.
constexpr int kMaxLinkDepth = 40;
// Temporary names tried per save. They are predictable on purpose: O_EXCL
// makes a planted file or link at one of them cost an attempt, never a
// write through it.
constexpr int kTempNameAttempts = 100;
constexpr std::string_view kTempPrefix = ".gdsedit-";
constexpr std::string_view kTempSuffix = ".tmp";

// Failures of creating the temporary file that mean "the disk is full or
// failing" rather than "no file can be made here".
bool IsWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

// A temporary file of ours that is removed unless it became the target.
class TemporaryName {
 public:
  ~TemporaryName() {
    if (!name_.empty()) unlink(name_.c_str());
  }
  void Set(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }
  void Keep() { name_.clear(); }
  void RemoveNow() {
    if (!name_.empty()) unlink(name_.c_str());
    name_.clear();
  }

 private:
  std::string name_;
};

struct Followed {
  std::string path;
  int error = 0;
};

// The file a save really replaces: a symbolic link stays a link, and the
// file at its end (which need not exist yet) gets the new contents.
Followed FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info{};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {current, 0};
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    // A link that changed size meanwhile reads truncated: give up rather
    // than write somewhere else.
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {{}, length < 0 ? errno : EAGAIN};
    const std::string link(target.data(), static_cast<size_t>(length));
    current = link.front() == '/' ? link : FolderOf(current) + link;
  }
  return {{}, ELOOP};
}

std::string TempName(const std::string& folder, int attempt) {
  return folder + std::string(kTempPrefix) + std::to_string(getpid()) + "-" + std::to_string(attempt) +
         std::string(kTempSuffix);
}

// The process that made a temporary file of ours, from its name; 0 for any
// other name.
pid_t TempMaker(std::string_view name) {
  if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
      !name.ends_with(kTempSuffix)) {
    return 0;
  }
  const std::string_view middle = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  const size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
  if (error != std::errc() || end != middle.data() + dash || pid <= 0) return 0;
  for (const char c : middle.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return pid;
}

// A save killed half-way leaves its temporary file; the next save in that
// folder removes such files, but only ours (our name pattern, a regular
// file of this user) and only when the process that made them is gone. A
// process of the same number in another PID namespace or on another machine
// sharing the folder may lose its temporary file: its save then fails and
// says so, and its old file is still whole.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(FolderForCalls(folder));
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const pid_t maker = TempMaker(entry->d_name);
    if (maker == 0 || maker == getpid()) continue;
    struct stat info{};
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    // EPERM means the process exists under another user.
    if (kill(maker, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) unlinkat(dir_fd, name.c_str(), 0);
  closedir(dir);
}

// Puts the finished temporary file at `target` only where nothing is.
int PublishNew(const std::string& temp, const std::string& target) {
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system (or a libc) without that kind of rename: a new link
  // fails just as surely when the name is taken.
  if (link(temp.c_str(), target.c_str()) == 0) {
    unlink(temp.c_str());
    return 0;
  }
  if (errno != EMLINK && errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // Nor links (FAT, the browser's file systems): the name is looked at just
  // before the rename, which a file made at that very moment would lose to.
  struct stat info{};
  if (lstat(target.c_str(), &info) == 0) return EEXIST;
  return rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// Puts the finished temporary file at `target`, over an old one or (when
// `replace` is false) only where there is none.
int Publish(const std::string& temp, const std::string& target, bool replace, const WriteCalls& calls) {
  if (!replace) return PublishNew(temp, target);
  return (calls.rename ? calls.rename(temp.c_str(), target.c_str()) : rename(temp.c_str(), target.c_str())) == 0
             ? 0
             : errno;
}

}  // namespace

namespace file_parts {

// Best effort: makes the rename itself durable. Some file systems refuse to
// sync a folder; the file's own contents are already on disk by then.
void SyncFolder(const std::string& folder) {
  const int fd = open(FolderForCalls(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::span<const uint8_t> bytes, const WriteCalls& calls) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = calls.write ? calls.write(fd, bytes.data() + done, bytes.size() - done)
                                        : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno != 0 ? errno : EIO;
    if (written == 0) return EIO;  // no progress: the device is failing
    done += static_cast<size_t>(written);
  }
  return 0;
}

int Sync(int fd, const WriteCalls& calls) { return (calls.fsync ? calls.fsync(fd) : fsync(fd)) == 0 ? 0 : errno; }

int Reserve(int fd, off_t length) {
#if defined(__EMSCRIPTEN__)
  // The browser's file systems have nothing to reserve with.
  static_cast<void>(fd);
  static_cast<void>(length);
  errno = EOPNOTSUPP;
  return -1;
#else
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
#endif
}

// Without any of the checks of WriteFile: for backups, whose names are ours.
MadeFile WriteAtFreeName(const std::string& folder, const std::function<std::string(int)>& name, int names,
                         std::span<const uint8_t> bytes, mode_t mode) {
  RemoveStaleTemporaries(folder);
  TemporaryName temp;
  Descriptor fd;
  for (int attempt = 0; attempt < kTempNameAttempts && !fd.Open(); ++attempt) {
    std::string temp_name = TempName(folder, attempt);
    fd.Reset(open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.Open()) {
      temp.Set(std::move(temp_name));
    } else if (errno != EEXIST) {
      return MadeFile{{}, 0, 0, errno};
    }
  }
  if (!fd.Open()) return MadeFile{{}, 0, 0, EEXIST};
  MadeFile made;
  struct stat info{};
  const WriteCalls real;
  int error = WriteAll(fd.Get(), bytes, real);
  if (error == 0) error = Sync(fd.Get(), real);
  if (error == 0 && fstat(fd.Get(), &info) != 0) error = errno;
  const int raw = fd.Release();
  if (::close(raw) != 0 && error == 0) error = errno;
  if (error != 0) return MadeFile{{}, 0, 0, error};
  made.device = info.st_dev;
  made.inode = info.st_ino;
  for (int n = 1; n <= names; ++n) {
    made.path = name(n);
    error = PublishNew(temp.Name(), made.path);
    if (error != EEXIST) break;
  }
  if (error != 0) return MadeFile{{}, 0, 0, error};
  temp.Keep();
  SyncFolder(folder);
  return made;
}

}  // namespace file_parts

namespace {

using file_parts::Sync;
using file_parts::SyncFolder;
using file_parts::WriteAll;
using file_parts::WriteInPlace;

FileWrite WriteChecked(const std::string& target, int existing, const struct stat& info,
                       std::span<const uint8_t> bytes, const WriteCalls& calls, bool replace);

FileWrite WriteFile(const std::string& path, std::span<const uint8_t> bytes, const WriteCalls& calls, bool replace,
                    bool follow_links) {
  std::string target = path;
  if (follow_links) {
    Followed followed = FollowLinks(path);
    if (followed.error != 0) return Failed(SaveResult::CannotCreate, followed.error);
    target = std::move(followed.path);
  }
  if (target.empty() || target.back() == '/') return Failed(SaveResult::CannotCreate, EISDIR);

  // An existing target is checked, and opened for writing without being
  // changed, before anything is made: a write-protected file in a writable
  // folder must stay as it is, and the rename below would replace it.
  Descriptor existing;
  struct stat info{};
  if (lstat(target.c_str(), &info) == 0) {
    if (!replace) return Failed(SaveResult::CannotCreate, EEXIST);
    if (!S_ISREG(info.st_mode)) return Refused(NotRegularReason(info.st_mode));
    existing.Reset(open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing.Open()) return Failed(SaveResult::CannotCreate, errno);
    struct stat opened{};
    if (fstat(existing.Get(), &opened) != 0) return Failed(SaveResult::CannotCreate, errno);
    if (!S_ISREG(opened.st_mode)) return Refused(NotRegularReason(opened.st_mode));
    info = opened;
  } else if (errno != ENOENT) {
    return Failed(SaveResult::CannotCreate, errno);
  }
  const bool exists = existing.Open();
  // Looked for before this write makes a backup of its own.
  std::vector<LeftBackup> left;
  if (exists) left = file_parts::LeftBackupsOf(target, calls.in_place.state_folder, calls.in_place.held_lock);
  FileWrite written = WriteChecked(target, existing.Get(), info, bytes, calls, replace);
  written.interrupted_backups = std::move(left);
  return written;
}

// WriteFile once the target is known and checked: `existing` is the
// target open for writing (`info` its fstat), or -1 when there is none.
FileWrite WriteChecked(const std::string& target, int existing, const struct stat& info,
                       std::span<const uint8_t> bytes, const WriteCalls& calls, bool replace) {
  const std::string folder = FolderOf(target);
  const bool exists = existing >= 0;
  RemoveStaleTemporaries(folder);
  // Renaming a new file over one of several names of a file would leave
  // the others with the old contents.
  if (exists && info.st_nlink > 1) return WriteInPlace(existing, target, info, bytes, calls);

  // The temporary file sits beside the target so that the rename stays on
  // one file system and is atomic. Created with 0666 so that a new file
  // gets the user's umask like any other new file.
  TemporaryName temp;
  Descriptor fd;
  for (int attempt = 0; attempt < kTempNameAttempts && !fd.Open(); ++attempt) {
    std::string name = TempName(folder, attempt);
    fd.Reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.Open()) {
      temp.Set(std::move(name));
      break;
    }
    if (errno == EEXIST) continue;
    if ((errno == EACCES || errno == EPERM) && exists) return WriteInPlace(existing, target, info, bytes, calls);
    return Failed(IsWriteError(errno) ? SaveResult::WriteFailed : SaveResult::CannotCreate, errno);
  }
  if (!fd.Open()) return Refused("every name for a temporary file is taken");

  // The new file stands in for the old one: same owner and group, same
  // permission bits. An owner or group it cannot be given (the file is
  // someone else's, or in a group we are not in) means the old file must
  // be written in place instead. Not every file system keeps permission
  // bits (FAT refuses them): not worth failing a save for.
  if (exists) {
    struct stat made{};
    const bool same_owner = fstat(fd.Get(), &made) == 0 && made.st_uid == info.st_uid && made.st_gid == info.st_gid;
    if (!same_owner && fchown(fd.Get(), info.st_uid, info.st_gid) != 0) {
      fd.Reset(-1);
      temp.RemoveNow();
      return WriteInPlace(existing, target, info, bytes, calls);
    }
    [[maybe_unused]] const int unchanged = fchmod(fd.Get(), info.st_mode & 07777);
  }

  int error = WriteAll(fd.Get(), bytes, calls);
  if (error == 0) error = Sync(fd.Get(), calls);
  // Closed even after a failure; its own error counts only when all went
  // well so far (the descriptor is gone either way).
  const int raw = fd.Release();
  const int closed = calls.close ? calls.close(raw) : ::close(raw);
  if (error == 0 && closed != 0) error = errno;
  if (error != 0) return Failed(SaveResult::WriteFailed, error);

  error = Publish(temp.Name(), target, replace, calls);
  if (error == EEXIST && !replace) return Failed(SaveResult::CannotCreate, EEXIST);
  if (error != 0) return Failed(SaveResult::WriteFailed, error);
  temp.Keep();
  SyncFolder(folder);
  return FileWrite{};
}

}  // namespace

FileWrite WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, const WriteCalls& calls) {
  return WriteFile(path, bytes, calls, true, true);
}

FileWrite WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, const WriteCalls& calls,
                       NewFileLinks links) {
  return WriteFile(path, bytes, calls, false, links == NewFileLinks::Follow);
}

std::vector<LeftBackup> InterruptedSaveBackups(const std::string& path, const std::string& state_folder) {
  const Followed followed = FollowLinks(path);
  if (followed.error != 0 || followed.path.empty()) return {};
  return file_parts::LeftBackupsOf(followed.path, state_folder, -1);
}

std::optional<std::string> CannotBeWritten(const std::string& path) {
  const Followed followed = FollowLinks(path);
  if (followed.error != 0) return std::strerror(followed.error);
  const std::string& target = followed.path;
  if (target.empty() || target.back() == '/') return std::strerror(EISDIR);
  struct stat info{};
  if (lstat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return NotRegularReason(info.st_mode);
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return std::nullopt;
  }
  if (errno != ENOENT) return std::strerror(errno);
  const std::string folder_part = FolderOf(target);
  const char* folder = FolderForCalls(folder_part);
  if (stat(folder, &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace gds
