// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that run a program as user nobody (when they run as root, since
// root ignores permission bits): the build may sit in a folder nobody cannot
// enter (the package build's scratch folder from mktemp -d, mode 0700; a
// checkout under /root), where exec fails with exit 127 before the program
// runs. Such a test runs a copy of the program kept in a folder of its own
// under /tmp, which every user can enter, and asks first whether nobody
// reaches what the program opens.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace gds::test {

constexpr uid_t kNobodyUser = 65534;
constexpr gid_t kNobodyGroup = 65534;

// Whether user nobody may use `path` as access(2)'s `mode` says (R_OK,
// X_OK...), asked in a child process that has become nobody. False when
// this process cannot switch users.
inline bool NobodyCan(const std::string& path, int mode) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyGroup) != 0 || setuid(kNobodyUser) != 0) _exit(2);
    _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Copies `from` to a new file `to` of mode 0755 through descriptors that a
// child forked meanwhile does not keep past its exec: a program still open
// for writing in another process cannot be run (ETXTBSY).
inline bool CopyProgram(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  bool ok = out >= 0;
  char buffer[1 << 16];
  for (ssize_t got; ok && (got = read(in, buffer, sizeof buffer)) != 0;) {
    ok = got > 0 && write(out, buffer, static_cast<size_t>(got)) == got;
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

// A copy of `program` that user nobody can run, removed with this object;
// the program itself where nobody can run it already. Not ok (with Why())
// where neither is possible.
class ProgramForNobody {
 public:
  explicit ProgramForNobody(const std::string& program) {
    if (NobodyCan(program, X_OK)) {
      path_ = program;
      return;
    }
    char pattern[] = "/tmp/gds-nobody-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      why_ = "cannot make a folder in /tmp for a copy of " + program;
      return;
    }
    folder_ = pattern;
    const std::string copy = folder_ + "/" + std::filesystem::path(program).filename().string();
    if (!CopyProgram(program, copy) || chmod(folder_.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
      why_ = "cannot copy " + program + " to " + folder_;
      return;
    }
    if (!NobodyCan(copy, X_OK)) {
      why_ = "user nobody can run neither " + program + " nor its copy in " + folder_;
      return;
    }
    path_ = copy;
  }
  ~ProgramForNobody() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  ProgramForNobody(const ProgramForNobody&) = delete;
  ProgramForNobody& operator=(const ProgramForNobody&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }

 private:
  std::string folder_;
  std::string path_;
  std::string why_;
};

}  // namespace gds::test
