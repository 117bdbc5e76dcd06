// SPDX-License-Identifier: GPL-3.0-or-later
// A program started with standard descriptors closed (`<&-`, `>&-`,
// `2>&-`) would hand their numbers to the first files it opens: its
// messages would go into a design or a trace, and its reads of standard
// input would read a signalfd. So the programs hold each closed one on
// /dev/null before they open anything, and remember which were closed,
// so that reading or writing such a stream still fails.
#pragma once

namespace gds {

struct ClosedStandardStreams {
  bool input = false;   // descriptor 0
  bool output = false;  // descriptor 1
  bool error = false;   // descriptor 2
};

// Which of descriptors 0, 1 and 2 were closed; each of them is open on
// /dev/null afterwards (where /dev/null cannot be opened it stays closed).
// Call it first in main, before any file, thread or descriptor is made.
ClosedStandardStreams HoldClosedStandardStreams();

}  // namespace gds
