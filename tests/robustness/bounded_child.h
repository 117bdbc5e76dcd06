// SPDX-License-Identifier: GPL-3.0-or-later
// A test body run in a child process that must end within a hard bound,
// so that a hang (a claim that waits for a port, say) or a crash fails the
// case instead of stopping the test run; as an unprivileged user when
// asked, since root ignores permission bits.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace gds::test {

struct ChildOutcome {
  enum class End : uint8_t { Finished, TimedOut, Crashed, NotStarted };
  End end = End::NotStarted;
  int signal = 0;
  std::string report;  // what the child wrote: empty when all its checks passed
};

constexpr int kCannotSwitchUser = 100;

// Runs `body` in a child process, as user nobody when asked, and returns
// what it reported; a child still running after `bound_ms` is killed.
// The body must not use test assertions: it runs in another process.
inline ChildOutcome RunBounded(const std::function<std::string()>& body, int bound_ms, bool as_nobody) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (child == 0) {
    close(fds[0]);
    constexpr uid_t kNobody = 65534;
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotSwitchUser);
    }
    const std::string report = body();
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  bool timed_out = false;
  for (;;) {
    pollfd wait_for{fds[0], POLLIN, 0};
    const int ready = poll(&wait_for, 1, remaining_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child is ending
    outcome.report.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (!timed_out && waitpid(child, &status, WNOHANG) == 0) {
    if (remaining_ms() == 0) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (timed_out) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    outcome.end = ChildOutcome::End::TimedOut;
  } else if (WIFSIGNALED(status)) {
    outcome.end = ChildOutcome::End::Crashed;
    outcome.signal = WTERMSIG(status);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitchUser) {
    outcome.end = ChildOutcome::End::NotStarted;
  } else {
    outcome.end = ChildOutcome::End::Finished;
  }
  return outcome;
}

}  // namespace gds::test
