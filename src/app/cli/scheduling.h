// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling of a thread that waits on the wire (program's, each
// station's of gang): real time where the process may have it, unless
// the user keeps the normal one or the cable does not wait at all.
#pragma once

#include <string>

namespace gds {

// Asks for real-time scheduling for the calling thread when `allowed`
// (no --no-realtime) and `waits_on_wire` (not a fast simulated cable);
// what it got, as -v says it.
std::string ScheduleWaits(bool allowed, bool waits_on_wire);

}  // namespace gds
