// SPDX-License-Identifier: GPL-3.0-or-later
// One station of a bench, on a thread of its own: it waits for a chip
// (its ID read a few times a second, sleeping between), reads the chip's
// ID rows, refuses a chip of another size or one that holds an ID recorded
// as passed (by the log, or by the ledger for every bench), claims the chip's ID and reserves it in the log,
// programs and verifies it with that ID, logs the outcome and waits until
// the chip is taken out (several empty reads in a row), then waits for the
// next, with no key to press.
#pragma once

#include <string>

#include "app/cli/gang/bench.h"
#include "app/cli/gang/stations.h"
#include "app/cli/gang/tally.h"

namespace gds {

struct StationRun {
  size_t index = 0;  // on the board
  Station* station = nullptr;
  StationTotals totals;
  // What decides the run's exit code.
  bool cable_lost = false;
  bool failed = false;      // a chip failed verify or was refused
  bool wrong_size = false;
  // Stopped after the row in hand: what the chip holds.
  std::string interrupted;
};

// Runs the station until the bench stops it or it stops itself (its
// cable lost, too many failures in a row).
void RunStation(Bench& bench, StationRun& run);

}  // namespace gds
