// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' one temporary folder: a fresh folder per test for real files,
// removed afterwards, with helpers for the file-system situations the save
// and load paths must survive: read-only and full file systems (a private
// tmpfs mount, where mounting is permitted) and files the user cannot write
// (an unprivileged child process, since root ignores permission bits).
#pragma once

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gds::test {

// Mounts a tmpfs of its own over `path`, in a mount namespace of this
// process only, so nothing leaks to the machine even if the test dies.
// False where mounting is not permitted.
inline bool MountPrivateTmpfs(const std::string& path, const std::string& options) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gds-design-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    std::error_code error;
    // Restore write permission everywhere so that removal cannot fail.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // A tmpfs of its own over the folder (MountPrivateTmpfs).
  bool MountTmpfs(const std::string& options) {
    mounted_ = MountPrivateTmpfs(path_, options);
    return mounted_;
  }
  bool RemountReadOnly() {
    return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Names in the folder, to see that no temporary file was left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.insert(entry.path().filename());
    return names;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

using Bytes = std::vector<uint8_t>;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` in a child process as the unprivileged user "nobody" and
// returns its result (0..99); nothing when the switch is not possible.
// The body must not use test assertions: it runs in another process.
inline std::optional<int> RunAsNobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 100) return std::nullopt;
  return WEXITSTATUS(status);
}

// As RunAsNobody, for a body that answers with a line of text: carried back
// through a pipe. Nothing when the switch is not possible. Where the tests
// already run as an ordinary user, `body` runs right here.
inline std::optional<std::string> RunAsOrdinaryUser(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const std::optional<int> ran = RunAsNobody([&] {
    close(pipe_fds[0]);
    const std::string text = body();
    const bool sent = write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(pipe_fds[1]);
    return sent ? 0 : 1;
  });
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  if (!ran || *ran != 0) return std::nullopt;
  return text;
}

}  // namespace gds::test
