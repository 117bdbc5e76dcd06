// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog (or gdsedit) run as a process, as a script runs it: arguments,
// the GDS_ variables given (none inherited from the test's own
// environment), a working folder; its exit code, output and error output.
// A run that takes longer than its bound is killed and fails. A run may be
// given standard input through a pipe, and be sent signals a while after it
// has taken them over; on a pseudo-terminal, Ctrl+C is typed as the
// terminal's ^C.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/scheduling.h"
#include "support/temp_dir.h"

extern char** environ;

namespace gds::test {

struct ToolRun {
  int code = -1;        // -1: did not end by itself, or by a signal
  int end_signal = 0;   // the signal that ended it
  std::string out;      // on a terminal: everything it printed
  std::string err;
};

// "exit N" (and the signal that ended it), the output and the error
// output, for a failure message.
inline std::string Show(const ToolRun& run) {
  return "exit " + std::to_string(run.code) + (run.end_signal != 0 ? " signal " + std::to_string(run.end_signal) : "") +
         "\nout:\n" + run.out + "err:\n" + run.err;
}

// Where the run's standard output goes: a file the run's `out` is read
// from, a full disk (/dev/full), or a pipe whose reader has gone.
enum class StdoutTo { File, FullDisk, ClosedPipe };

struct ToolOptions {
  int bound_s = 60;
  const std::string* input = nullptr;  // standard input through a pipe; else /dev/null
  // Signals sent at these times (ms), in order, counted from the moment the
  // program blocks all of them for its watcher: on a loaded machine its
  // start can take long enough for a signal sent earlier to end it by the
  // default action, which says nothing of what the program does.
  std::vector<std::pair<int, int>> signals;  // {after_ms, signal}
  bool terminal = false;  // on a pseudo-terminal; SIGINT is then typed as ^C
  StdoutTo stdout_to = StdoutTo::File;
  // Standard descriptors (0, 1, 2) closed when the program starts, as
  // `<&-`, `>&-` and `2>&-` leave them.
  std::vector<int> closed;
  // Bytes, as `ulimit -f` sets it, with SIGXFSZ ignored: a write beyond it
  // fails with EFBIG. Negative: no limit.
  long file_size_limit = -1;
  // program and gang take a real-time thread where they may; tests run
  // them with --no-realtime unless they check the grant.
  bool realtime = false;
};

// Whether the process `pid` blocks every signal of `signals` (its main
// thread's mask, as /proc shows it); true where /proc cannot tell.
inline bool BlocksSignals(pid_t pid, const std::vector<std::pair<int, int>>& signals) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return true;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
    for (const auto& [after_ms, signal_number] : signals) {
      // SIGKILL cannot be blocked: it counts from the same moment.
      if (signal_number != SIGKILL && (blocked >> (signal_number - 1) & 1) == 0) return false;
    }
    return true;
  }
  return true;
}

inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& variables, const std::string& folder,
                          const ToolOptions& options = {}) {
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
  std::string program_copy = program;
  argv.push_back(program_copy.data());
  std::vector<std::string> arg_copies = WithNormalScheduling(args, options.realtime);
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int input_pipe[2] = {-1, -1};
  if (options.input != nullptr && pipe(input_pipe) != 0) return {};
  int closed_pipe[2] = {-1, -1};
  if (options.stdout_to == StdoutTo::ClosedPipe && pipe(closed_pipe) != 0) return {};
  int master = -1;
  const pid_t child = options.terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (child == 0) {
    if (!options.terminal) {
      const int out = options.stdout_to == StdoutTo::File ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                      : options.stdout_to == StdoutTo::FullDisk ? open("/dev/full", O_WRONLY)
                                                                : closed_pipe[1];
      if (closed_pipe[0] >= 0) close(closed_pipe[0]);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int none = options.input != nullptr ? input_pipe[0] : open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || none < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(none, 0) < 0) _exit(127);
      if (input_pipe[1] >= 0) close(input_pipe[1]);
      // The files the descriptors were opened from are not the program's.
      for (const int fd : {out, err, none}) {
        if (fd > 2) close(fd);
      }
      for (const int fd : options.closed) close(fd);
    }
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Read by nobody: the run's first write to it fails.
  if (closed_pipe[0] >= 0) close(closed_pipe[0]);
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  if (input_pipe[0] >= 0) {
    close(input_pipe[0]);
    [[maybe_unused]] const ssize_t written = write(input_pipe[1], options.input->data(), options.input->size());
    close(input_pipe[1]);
  }
  ToolRun run;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.bound_s);
  size_t next_signal = 0;
  std::string typed;
  auto drain = [&] {
    if (master < 0) return;
    char buffer[4096];
    pollfd fd{master, POLLIN, 0};
    while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      typed.append(buffer, static_cast<size_t>(got));
    }
  };
  bool taken_over = options.signals.empty();
  auto signals_from = start;
  while (waitpid(child, &status, WNOHANG) == 0) {
    drain();
    const auto now = std::chrono::steady_clock::now();
    if (!taken_over && BlocksSignals(child, options.signals)) {
      taken_over = true;
      signals_from = now;
    }
    if (taken_over && next_signal < options.signals.size() &&
        now > signals_from + std::chrono::milliseconds(options.signals[next_signal].first)) {
      const int signal_number = options.signals[next_signal].second;
      if (options.terminal && signal_number == SIGINT) {
        [[maybe_unused]] const ssize_t written = write(master, "\x03", 1);
      } else {
        kill(child, signal_number);
      }
      ++next_signal;
    }
    if (now > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.err = "killed after " + std::to_string(options.bound_s) + " s";
      if (master >= 0) close(master);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drain();
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.end_signal = WTERMSIG(status);
  if (master >= 0) {
    close(master);
    run.out = typed;
  } else {
    run.out = ReadText(out_path);
    run.err = ReadText(err_path);
  }
  return run;
}

inline ToolRun RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {},
                       const std::string& folder = ".", int bound_s = 60, int interrupt_after_ms = -1,
                       StdoutTo stdout_to = StdoutTo::File) {
  ToolOptions options;
  options.bound_s = bound_s;
  options.stdout_to = stdout_to;
  if (interrupt_after_ms >= 0) options.signals.push_back({interrupt_after_ms, SIGINT});
  return RunProgram(GDS_PROGRAM, args, variables, folder, options);
}

}  // namespace gds::test
