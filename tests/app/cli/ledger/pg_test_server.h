// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL server of the test's own: a cluster made afresh in a short
// scratch folder under /tmp (a Unix socket's path is limited to 107 bytes),
// which every user may enter, listening on that folder's socket only (and on
// 127.0.0.1 when a test asks for TCP), with fsync off. The server refuses to
// run as root, so under root its programs run as nobody through runuser.
// Every PG variable is cleared from the test's process first, so that
// neither libpq here nor a program the test starts reaches another
// database; the cluster Debian's package made is never touched.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/ledger/pg_connection.h"

extern char** environ;

namespace gds::test {

inline void ClearPgVariables() {
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PG", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}

// Runs `args` (a program's full path first) and waits for it; as nobody
// when the test is root. Its output goes to `log` when given.
inline int RunAsServerUser(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
  std::vector<std::string> line;
  if (geteuid() == 0) line = {"/usr/sbin/runuser", "-u", "nobody", "--"};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here: the test may have threads.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir("/") != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server's programs: where pg_config says, else Debian's folders.
inline std::string PgBinFolder() {
  std::vector<std::string> candidates;
  if (FILE* config = popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[512] = {};
    if (std::fgets(line, sizeof line, config) != nullptr) {
      std::string folder = line;
      while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) folder.pop_back();
      candidates.push_back(folder);
    }
    pclose(config);
  }
  glob_t found{};
  if (glob("/usr/lib/postgresql/*/bin", 0, nullptr, &found) == 0) {
    for (size_t i = found.gl_pathc; i > 0; --i) candidates.emplace_back(found.gl_pathv[i - 1]);
  }
  globfree(&found);
  for (const std::string& folder : candidates) {
    if (access((folder + "/initdb").c_str(), X_OK) == 0 && access((folder + "/pg_ctl").c_str(), X_OK) == 0) return folder;
  }
  return "";
}

struct PgServerOptions {
  int tcp_port = 0;  // 0: the Unix socket alone
  std::string ssl_cert, ssl_key;  // TLS on, with these files (readable by the server's user)
};

class PgTestServer {
 public:
  PgTestServer() = default;
  PgTestServer(const PgTestServer&) = delete;
  PgTestServer& operator=(const PgTestServer&) = delete;
  ~PgTestServer() {
    if (running_) Stop(true);
    if (!folder_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(folder_, error);
    }
    // The watchdog has nothing left to do.
    if (watchdog_ > 0) {
      close(keep_alive_);
      waitpid(watchdog_, nullptr, 0);
    }
  }

  // "" once the server runs, else why it does not.
  std::string Start(const PgServerOptions& options = {}) {
    ClearPgVariables();
    options_ = options;
    bin_ = PgBinFolder();
    if (bin_.empty()) return "no PostgreSQL server here (initdb and pg_ctl: Debian's postgresql-15)";
    char pattern[] = "/tmp/gdspg.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "cannot make a scratch folder under /tmp";
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    Watch();
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "no user nobody";
    }
    if (RunAsServerUser({bin_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "gds", "-N", "--no-locale",
                         "-E", "UTF8"},
                        folder_ + "/initdb.log") != 0) {
      return "initdb failed (see " + folder_ + "/initdb.log)";
    }
    return StartAgain() ? "" : "the test server did not start (see " + folder_ + "/pg.log)";
  }

  bool Stop(bool immediate = false) {
    running_ = RunAsServerUser({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", immediate ? "immediate" : "fast", "-w",
                                "stop"}) != 0;
    return !running_;
  }

  bool StartAgain() {
    std::string settings = "-k " + folder_ + " -c fsync=off -c full_page_writes=off -c port=" +
                           std::to_string(port()) + " -c listen_addresses=" +
                           (options_.tcp_port != 0 ? "127.0.0.1" : "''");
    if (!options_.ssl_cert.empty()) {
      settings += " -c ssl=on -c ssl_cert_file=" + options_.ssl_cert + " -c ssl_key_file=" + options_.ssl_key;
    }
    running_ = RunAsServerUser({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-o", settings, "-l", folder_ + "/pg.log",
                                "-w", "start"}) == 0;
    return running_;
  }

  int port() const { return options_.tcp_port != 0 ? options_.tcp_port : 5432; }
  const std::string& folder() const { return folder_; }

  // The server's socket in the URI's host parameter, as a bench names it.
  std::string Uri(const std::string& database = "postgres", const std::string& user = "gds") const {
    return "postgresql:///" + database + "?host=" + folder_ + "&port=" + std::to_string(port()) + "&user=" + user;
  }

  // A connection of the test's own, to set up and look.
  std::unique_ptr<PgConnection> Connect(const std::string& database = "postgres",
                                        const std::string& user = "gds") const {
    Result<std::unique_ptr<PgConnection>> opened = PgConnection::Open({{"dbname", Uri(database, user)}}, 10000);
    return opened.ok() ? std::move(*opened) : nullptr;
  }

 private:
  // A child that outlives a test which crashed or was killed: once the
  // pipe's last writer has gone, it stops the server and removes the
  // folder, so that no server of a test is left running on the machine.
  void Watch() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    const std::string pg_ctl = bin_ + "/pg_ctl", data = folder_ + "/data";
    std::vector<std::string> stop;
    if (geteuid() == 0) stop = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    stop.insert(stop.end(), {pg_ctl, "-D", data, "-m", "immediate", "-w", "stop"});
    std::vector<char*> argv;
    for (std::string& arg : stop) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string folder = folder_;
    watchdog_ = fork();
    if (watchdog_ == 0) {
      close(pipe_ends[1]);
      char byte;
      while (read(pipe_ends[0], &byte, 1) != 0) {
      }
      if (access(data.c_str(), F_OK) == 0) {
        const pid_t stopper = fork();
        if (stopper == 0) {
          const int null = open("/dev/null", O_WRONLY);
          if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
          }
          execv(argv[0], argv.data());
          _exit(127);
        }
        if (stopper > 0) waitpid(stopper, nullptr, 0);
        const char* remove[] = {"/bin/rm", "-rf", folder.c_str(), nullptr};
        execv(remove[0], const_cast<char* const*>(remove));
      }
      _exit(0);
    }
    close(pipe_ends[0]);
    keep_alive_ = pipe_ends[1];
    // Not inherited by the programs a test starts, which may outlive it.
    fcntl(keep_alive_, F_SETFD, FD_CLOEXEC);
  }

  pid_t watchdog_ = -1;
  int keep_alive_ = -1;
  std::string bin_;
  std::string folder_;
  PgServerOptions options_;
  bool running_ = false;
};

// Tests without a server skip, saying why; CI installs one, so there a
// missing server fails.
#define GDS_NEED_SERVER(why)                                    \
  do {                                                          \
    if (!(why).empty()) {                                       \
      if (std::getenv("CI") != nullptr) FAIL() << (why);        \
      GTEST_SKIP() << (why);                                    \
    }                                                           \
  } while (false)

}  // namespace gds::test
