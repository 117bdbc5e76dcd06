// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/scheduling.h"

#include "os/realtime.h"

namespace gds {

// Turns real time down with a stated reason, --no-realtime checked before the simulated cable, and
// otherwise reports what AskRealtime returned.
std::string ScheduleWaits(bool allowed, bool waits_on_wire) {
  if (!allowed) return "normal scheduling: --no-realtime";
  if (!waits_on_wire) return "normal scheduling: a fast simulated cable has no waits on the wire";
  return RealtimeText(AskRealtime());
}

}  // namespace gds
