// SPDX-License-Identifier: GPL-3.0-or-later
// The cli layer: gdsprog, the command-line programmer and converter. It
// wraps the chip operations of the isp layer in exit codes and a progress
// bar, and converts designs between the design file, the text form and a
// picture of the editor's screen. It may include every layer and uses the
// editor's own pieces (settings, design files, the screen), but never the
// editor's context: it has a run of its own.
//
// This header: one run of the program, over what it talks to, so that
// main() hands in the process's own terminal, clock and cable, and tests
// hand in fakes.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "cable/cables.h"
#include "isp/cable.h"
#include "os/timebase.h"

namespace gds {

// The exit codes, as the manual page documents them.
enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,     // bad usage
  kExitFile = 2,      // a file cannot be read or written, or is not a design
  kExitNoCable = 3,   // no cable, or it went away
  kExitChip = 4,      // no chip, or a chip of another size than the file
  kExitDiffers = 5,   // verify (or diff) found differences
};
// Ended by a signal: 128 + its number (130 for Ctrl+C, 143, 129).
constexpr int kExitSignalBase = 128;

using CableMaker = std::function<std::unique_ptr<Cable>(const CableChoice&, Timebase&, const CableWarning&)>;

struct CliIo {
  EnvironmentLookup environment;  // the GDS_ variables
  Timebase& time;                 // every wait on the wire, and the progress bar's clock
  std::ostream& out;              // results
  std::ostream& err;              // messages and progress
  bool err_is_terminal = false;   // progress as a bar redrawn in place, else plain lines
  // Ctrl+C, SIGTERM, SIGHUP: the signal's number once one has come, else 0
  // (empty: never). The process takes them from its start (main.cpp); the
  // commands ask at the points where the chip is in a known state.
  std::function<int()> interrupted;
  // How many of those requests have come (a bench stops in steps: the
  // first lets each station finish its chip, the second stops it after
  // the row in hand), and how many the process takes before the next one
  // ends it by the signal (1 unless a command raises it). Empty: never,
  // and one.
  std::function<int()> interrupt_requests;
  std::function<void(int requests)> allow_requests;
  // Standard input, for "-" as a design: a descriptor that the reader
  // polls, so that a signal still ends a wait for input; -1 when standard
  // input was closed as the program started, so that reading it fails.
  int input_fd = 0;
  CableMaker make_cable = MakeCable;
  // The clock of each station of a bench, one a thread, each with its own
  // waits (empty: the system's accurate wait).
  std::function<std::unique_ptr<Timebase>()> make_station_time;
};

// One run: `args` are the command-line arguments after the program name.
// Returns the exit code.
int RunGdsprog(std::span<const std::string> args, CliIo& io);

}  // namespace gds
