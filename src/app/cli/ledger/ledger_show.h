// SPDX-License-Identifier: GPL-3.0-or-later
// What `gdsprog ledger show` prints: the runs, the attempts with what became
// of each, and the yields, read in one snapshot of the ledger.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "app/cli/ledger/pg_connection.h"
#include "os/status.h"

namespace gds {

// Only the runs and attempts of this lot, ID or bench ("": any).
struct LedgerFilter {
  std::string lot;
  std::string id;
  std::string bench;
};

// {"runs": [...], "attempts": [...], "yields": [...]}:
// - a run: number, bench, counter, lot, design, version, host, started,
//   live (its connection still holds its lock);
// - an attempt: id, counter, bench, run, lot, station, adapter, claimed,
//   result (a chip's, "abandoned", or "open" while its run is live and no
//   outcome is written; an open claim of a run that is no longer live is
//   "abandoned"), detail, seconds (or null), settled (how its outcome got
//   there: "run", "restart", "sync", or null);
// - a yield: bench and lot (null for all of them together), passed, chips
//   (the attempts with a chip's outcome: abandoned and open ones are no
//   chips), yield (passed over chips, null without chips).
Result<nlohmann::json> ReadLedgerView(PgConnection& connection, const LedgerFilter& filter);

// The same as three tables for a terminal.
std::string LedgerViewText(const nlohmann::json& view);

}  // namespace gds
