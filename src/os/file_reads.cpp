// SPDX-License-Identifier: GPL-3.0-or-later
// Reading files and looking them up: the reads never block and wait for a
// write in place to end, the lookups never open anything.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "os/file_parts.h"
#include "os/files.h"

namespace gds {
namespace {

using file_parts::Descriptor;
using file_parts::FolderForCalls;
using file_parts::FolderOf;
using file_parts::NotRegularReason;

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& name) {
  struct stat info{};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> NotARegularFile(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return NotRegularReason(info.st_mode);
}

bool IsDataSink(const std::string& path) {
  // The memory devices' numbers: 1,3 null; 1,5 zero; 1,7 full. Others of
  // that major (mem, port) are anything but harmless.
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) || major(info.st_rdev) != 1) return false;
  const unsigned minor_number = minor(info.st_rdev);
  return minor_number == 3 || minor_number == 5 || minor_number == 7;
}

std::vector<std::string> FilesMatchingIgnoringCase(const std::string& name) {
  std::vector<std::string> found;
  const std::string folder = FolderOf(name);
  const std::string_view base = std::string_view(name).substr(folder.size());
  if (base.empty()) return found;
  DIR* dir = opendir(FolderForCalls(folder));
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    if (!EqualIgnoringAsciiCase(entry->d_name, base)) continue;
    std::string candidate = folder + entry->d_name;
    if (FileExists(candidate)) found.push_back(std::move(candidate));
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<std::string> FindFileIgnoringCase(const std::string& name) {
  if (FileExists(name)) return name;
  std::vector<std::string> found = FilesMatchingIgnoringCase(name);
  // With several candidates none is the obvious one.
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

std::string AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  std::string absolute = cwd.data();
  if (!absolute.ends_with('/')) absolute += '/';
  return absolute + path;
}

ReadResult ReadFilePrefix(int fd, std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n = pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::ReadFailed;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return ReadResult::Read;
}

ReadResult ReadFilePrefix(const std::string& path, std::span<uint8_t> buffer, size_t& got, std::string* reason,
                          const ReadTurn& turn) {
  got = 0;
  const auto fail = [reason](ReadResult result, std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return result;
  };
  // Non-blocking so that a FIFO of that name cannot hang the program.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Open()) {
    const int error = errno;
    return fail(error == ENOENT || error == ENOTDIR ? ReadResult::NotFound : ReadResult::CannotOpen,
                std::strerror(error));
  }
  struct stat info{};
  if (fstat(fd.Get(), &info) != 0) return fail(ReadResult::CannotOpen, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(ReadResult::NotFound, NotRegularReason(info.st_mode));
  // Writers in place hold the lock exclusively for their whole write. A
  // file system without locks is read all the same. The lock goes with
  // the descriptor.
  if (file_parts::WaitForLock(fd.Get(), LOCK_SH, turn.lock_wait_ms, turn.time) == EWOULDBLOCK) {
    return fail(ReadResult::InUse, file_parts::kInUse);
  }
  const ReadResult result = ReadFilePrefix(fd.Get(), buffer, got);
  if (result != ReadResult::Read) return fail(result, std::strerror(errno));
  return result;
}


}  // namespace gds
