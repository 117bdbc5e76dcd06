// gdsprog: the command-line programmer and converter, on the process's own
// terminal, environment and accurate clock (see gdsprog(1) and the README).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/cli/gdsprog.h"
#include "os/fd_output.h"
#include "os/precise_wait.h"

namespace {

// Ctrl+C during a batch must end it between chips, never half way through
// a chip's rows: SIGINT is blocked from the batch's start, and the batch
// looks for it, pending, at the points where it may stop.
void BlockInterrupt() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool TakeInterrupt() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1) return false;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  const timespec now{0, 0};
  sigtimedwait(&set, nullptr, &now);  // taken, so the next look starts afresh
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on stdout is the reader's choice, not a reason to die
  // half way through a chip.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  gds::SystemTimebase time;
  bool interrupted = false;
  // Results go out through a buffer that keeps the reason of a failed
  // write: output that never arrived must not end in success.
  gds::FdOutputBuffer out_buffer(STDOUT_FILENO);
  std::ostream out(&out_buffer);
  gds::CliIo io{gds::ProcessEnvironment(), time, out, std::cerr, isatty(STDERR_FILENO) == 1};
  io.catch_interrupt = BlockInterrupt;
  io.interrupted = [&interrupted] {
    if (TakeInterrupt()) interrupted = true;
    return interrupted;
  };
  const int code = gds::RunGdsprog(args, io);
  out.flush();
  // A reader that stopped reading (`| head`) wanted no more: no failure.
  const int error = out_buffer.Finish();
  if (error == 0 || error == EPIPE) return code;
  std::cerr << "gdsprog: writing the output failed: " << std::strerror(error) << "\n" << std::flush;
  return gds::kExitFile;
}
