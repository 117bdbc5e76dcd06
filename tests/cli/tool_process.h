// gdsprog run as a process, as a script runs it: arguments, the GDS_
// variables given (none inherited from the test's own environment), a
// working folder; its exit code, output and error output. A run that takes
// longer than its bound is killed and fails. A run may be sent Ctrl+C
// (SIGINT) a while after it starts.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace gds::test {

struct ToolRun {
  int code = -1;  // -1: did not end by itself
  std::string out;
  std::string err;
};

// Where the run's standard output goes: a file the run's `out` is read
// from, a full disk (/dev/full), or a pipe whose reader has gone.
enum class StdoutTo { File, FullDisk, ClosedPipe };

inline ToolRun RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {},
                       const std::string& folder = ".", int bound_s = 60, int interrupt_after_ms = -1,
                       StdoutTo stdout_to = StdoutTo::File) {
  TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("GDS_", 0) != 0) env.emplace_back(*e);
  }
  for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = GDS_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> arg_copies = args;
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int closed_pipe[2] = {-1, -1};
  if (stdout_to == StdoutTo::ClosedPipe && pipe(closed_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int out = stdout_to == StdoutTo::File     ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                    : stdout_to == StdoutTo::FullDisk ? open("/dev/full", O_WRONLY)
                                                      : closed_pipe[1];
    if (closed_pipe[0] >= 0) close(closed_pipe[0]);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || none < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(none, 0) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Read by nobody: the run's first write to it fails.
  if (closed_pipe[0] >= 0) close(closed_pipe[0]);
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  ToolRun run;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(bound_s);
  bool interrupted = false;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (!interrupted && interrupt_after_ms >= 0 &&
        std::chrono::steady_clock::now() > start + std::chrono::milliseconds(interrupt_after_ms)) {
      kill(child, SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.err = "killed after " + std::to_string(bound_s) + " s";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

}  // namespace gds::test
