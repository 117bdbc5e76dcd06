// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog: the command-line programmer and converter, on the process's own
// terminal, environment and accurate clock (see gdsprog(1)).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/gdsprog.h"
#include "app/settings.h"
#include "app/signals.h"
#include "os/fd_output.h"
#include "os/precise_wait.h"
#include "os/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything takes a descriptor: see os/standard_streams.h.
  const gds::ClosedStandardStreams closed = gds::HoldClosedStandardStreams();
  // Ctrl+C, SIGTERM and SIGHUP are taken from the start by a thread of
  // ours: the commands stop at the next point where the chip is in a known
  // state, and a second signal ends the process at once (app/signals.h).
  const gds::EndSignals end_signals;
  std::atomic<int> signal_number{0};  // the first
  std::atomic<int> requests{0};
  std::atomic<int> allowed{1};
  const gds::SignalWatcher watcher(
      end_signals,
      [&signal_number, &requests](int number) {
        int none = 0;
        signal_number.compare_exchange_strong(none, number);
        ++requests;
      },
      &allowed);
  // A closed pipe on stdout is the reader's choice, not a reason to die
  // half way through a chip.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  gds::SystemTimebase time;
  // Results go out through a buffer that keeps the reason of a failed
  // write: output that never arrived must not end in success.
  gds::FdOutputBuffer out_buffer(STDOUT_FILENO, closed.output);
  std::ostream out(&out_buffer);
  gds::CliIo io{gds::ProcessEnvironment(), time, out, std::cerr, isatty(STDERR_FILENO) == 1};
  io.interrupted = [&signal_number] { return signal_number.load(); };
  io.interrupt_requests = [&requests] { return requests.load(); };
  io.allow_requests = [&allowed](int count) { allowed = count; };
  if (closed.input) io.input_fd = -1;
  const int code = gds::RunGdsprog(args, io);
  out.flush();
  // A reader that stopped reading (`| head`) wanted no more: no failure.
  const int error = out_buffer.Finish();
  if (error == 0 || error == EPIPE) return code;
  std::cerr << "gdsprog: standard output: writing failed: " << std::strerror(error) << "\n" << std::flush;
  return gds::kExitFile;
}
