// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog gang FILE: a production bench. Several stations program the
// design of FILE at once, in one process, each on a thread of its own with
// its own waits; each chip gets its own serial ID (a counter or a list),
// every step goes into the production log, and the run ends with a summary
// per station and in all. The pieces: stations.h (naming and opening
// them), station.h (one station's loop), production_log.h (the log),
// id_source.h (where the IDs come from), bench.h (what the stations
// share), tally.h (the summary).
#pragma once

#include "app/cli/run.h"

namespace gds {

int GangCommand(Run& run);

}  // namespace gds
