#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace gds {
namespace {

// Symbolic links are followed at most this deep, as the kernel does.
constexpr int kMaxLinkDepth = 40;
constexpr int kTempNameAttempts = 100;

// The folder part of a path, with its trailing '/', or "" for a bare name
// (the current directory).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The file a save really replaces: a symbolic link stays a link, and the
// file at its end (which need not exist yet) gets the new contents.
std::optional<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info{};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    // A link that changed size meanwhile reads truncated: give up rather
    // than write somewhere else.
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
    const std::string link(target.data(), static_cast<size_t>(length));
    current = link.front() == '/' ? link : FolderOf(current) + link;
  }
  return std::nullopt;
}

// Failures of creating the temporary file that mean "the disk is full or
// failing" rather than "no file can be made here".
bool IsWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

// Best effort: makes the rename itself durable. Some file systems refuse to
// sync a folder; the file's own contents are already on disk by then.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool FileExists(const std::string& name) {
  struct stat info{};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> FindFileIgnoringCase(const std::string& name) {
  if (FileExists(name)) return name;
  const std::string folder = FolderOf(name);
  const std::string_view base = std::string_view(name).substr(folder.size());
  if (base.empty()) return std::nullopt;

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!EqualIgnoringAsciiCase(entry->d_name, base)) continue;
    std::string candidate = folder + entry->d_name;
    if (!FileExists(candidate)) continue;
    ++matches;
    found = std::move(candidate);
  }
  closedir(dir);
  // With several candidates none is the obvious one.
  if (matches != 1) return std::nullopt;
  return found;
}

SaveResult WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, const WriteCalls& calls) {
  const std::optional<std::string> followed = FollowLinks(path);
  if (!followed) return SaveResult::CannotCreate;
  const std::string& target = *followed;

  // A target that cannot be written must stay as it is: the rename below
  // would otherwise replace a write-protected file in a writable folder.
  // Opening it for writing without truncating checks that and changes
  // nothing.
  bool existed = false;
  struct stat info{};
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return SaveResult::CannotCreate;
    const int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) return SaveResult::CannotCreate;
    close(probe);
    existed = true;
  } else if (errno != ENOENT) {
    return SaveResult::CannotCreate;
  }

  // The temporary file sits beside the target so that the rename stays on
  // one file system and is atomic. Created with 0666 so that a new design
  // file gets the user's umask like any other new file.
  const std::string folder = FolderOf(target);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = folder + ".gdsedit-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) {
      return IsWriteError(errno) ? SaveResult::WriteFailed : SaveResult::CannotCreate;
    }
  }
  if (fd < 0) return SaveResult::CannotCreate;
  // The new file stands in for the old one: same owner where we may set it
  // (an editor run with privileges for the port must not take a user's
  // files over), same permission bits. Not every file system keeps these
  // (FAT refuses): not worth failing a save for.
  if (existed) {
    if (info.st_uid != geteuid() || info.st_gid != getegid()) {
      [[maybe_unused]] const int ignored = fchown(fd, info.st_uid, info.st_gid);
    }
    [[maybe_unused]] const int unchanged = fchmod(fd, info.st_mode & 07777);
  }

  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t written = calls.write ? calls.write(fd, bytes.data() + done, bytes.size() - done)
                                        : write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(written);
    }
  }
  if (ok) ok = (calls.fsync ? calls.fsync(fd) : fsync(fd)) == 0;
  // Close even after a failure; its own error counts only when all went
  // well so far (the descriptor is gone either way).
  const int closed = calls.close ? calls.close(fd) : close(fd);
  if (ok) ok = closed == 0;
  if (ok) ok = (calls.rename ? calls.rename(temp.c_str(), target.c_str()) : rename(temp.c_str(), target.c_str())) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return SaveResult::WriteFailed;
  }
  SyncFolder(folder);
  return SaveResult::Saved;
}

ReadResult ReadFilePrefix(const std::string& path, std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  // Non-blocking so that a FIFO of that name cannot hang the program.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::NotFound : ReadResult::CannotOpen;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ReadResult::NotFound;
  }
  bool failed = false;
  while (got < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return failed ? ReadResult::ReadFailed : ReadResult::Read;
}

}  // namespace gds
