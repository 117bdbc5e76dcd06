// SPDX-License-Identifier: GPL-3.0-or-later
// The backups a write in place keeps of a file's old contents: where they
// go, what they are called, and which files found at those names are ours
// to tell the user of. A backup is made only where nothing is, and a write
// removes only the backup it made itself: whatever else is found at a
// backup's name stays as it is. That may be the only good copy of the old
// design (a killed write's backup), a FIFO, or a file another user planted
// beside ours in a shared folder, which must not be passed off as ours.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "os/file_parts.h"

namespace gds::file_parts {
namespace {

// Backups in the state folder carry the target's whole path in their name;
// longer than this, the name keeps the path's end and a hash of the whole.
constexpr size_t kMaxBackupName = 200;
// Names tried for a new backup: NAME.old, NAME.old-2, ... NAME.old-999.
constexpr int kBackupNames = 999;
constexpr int kLargestNumber = 999'999;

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

// The n-th name of a backup whose first name is `first`.
std::string Numbered(const std::string& first, int n) { return n == 1 ? first : first + "-" + std::to_string(n); }

// n when `name` is the n-th name of the backups named first `base`, else 0.
int NumberOf(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return 0;
  name.remove_prefix(base.size());
  if (name.empty()) return 1;
  if (name.size() < 2 || name[0] != '-' || name[1] == '0') return 0;
  int n = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9' || n > kLargestNumber) return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 2 ? n : 0;
}

// Adds the backups of ours named after `first` (in its folder), by number.
void AddOurs(const std::string& first, std::vector<LeftBackup>& found) {
  const std::string folder = FolderOf(first);
  const std::string base = first.substr(folder.size());
  DIR* dir = opendir(FolderForCalls(folder));
  if (dir == nullptr) return;
  std::vector<std::pair<int, LeftBackup>> numbered;
  while (const dirent* entry = readdir(dir)) {
    const int n = NumberOf(entry->d_name, base);
    if (n == 0) continue;
    struct stat info{};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Another user's file, or one others could have changed, may hold
    // anything: telling the user to take it back would be passing it off
    // as their design.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) continue;
    numbered.push_back({n, LeftBackup{folder + entry->d_name, info.st_mtime}});
  }
  closedir(dir);
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [n, backup] : numbered) found.push_back(std::move(backup));
}

MadeFile WriteBackupAt(const std::string& first, std::span<const uint8_t> old) {
  // Readable by this user only: the file may have been shared more widely,
  // but a backup lying about is nobody else's business.
  constexpr mode_t kBackupMode = 0600;
  return WriteAtFreeName(
      FolderOf(first), [&first](int n) { return Numbered(first, n); }, kBackupNames, old, kBackupMode);
}

}  // namespace

std::vector<LeftBackup> LeftBackupsOf(const std::string& target, const std::string& state_folder, int held_lock) {
  // A write under way holds the lock from before its backup is made until
  // after it is gone: with the lock free, a backup is one a killed write
  // left. Checked while holding it, so that no write ends meanwhile.
  Descriptor fd(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info{};
  if (held_lock < 0 && fd.Open() && fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
      flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
    return {};
  }
  std::vector<LeftBackup> found;
  AddOurs(BesideName(target), found);
  if (const std::string elsewhere = StateName(target, state_folder); !elsewhere.empty()) AddOurs(elsewhere, found);
  return found;
}

MadeFile KeepBackup(const std::string& target, std::span<const uint8_t> old, const InPlaceTurn& turn,
                    FileWrite& failure) {
  MadeFile made = WriteBackupAt(BesideName(target), old);
  if (made.error == 0) return made;
  int error = made.error;
  // A folder that takes no new file: the state folder does. One whose
  // every backup name is taken is left to the user to clear.
  const std::string elsewhere = error != EEXIST ? StateName(target, turn.state_folder) : std::string();
  if (!elsewhere.empty()) {
    const std::string folder = FolderOf(elsewhere);
    const int made_folder = MakeUserFolders(folder.substr(0, folder.size() - 1));
    if (made_folder == 0) {
      made = WriteBackupAt(elsewhere, old);
      if (made.error == 0) return made;
    }
    error = made_folder != 0 ? made_folder : made.error;
  }
  const bool full = error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG;
  const std::string why = error == EEXIST ? std::string("every name for it is taken") : std::strerror(error);
  failure = full ? Failed(SaveResult::WriteFailed, error)
                 : FileWrite{SaveResult::CannotCreate, error, "no backup of the old contents can be kept: " + why, {},
                             {}};
  return MadeFile{{}, 0, 0, error};
}

void RemoveBackup(const MadeFile& made) {
  struct stat info{};
  if (lstat(made.path.c_str(), &info) != 0 || info.st_dev != made.device || info.st_ino != made.inode) return;
  unlink(made.path.c_str());
  SyncFolder(FolderOf(made.path));
}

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
