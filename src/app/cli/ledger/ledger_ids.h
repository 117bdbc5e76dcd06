// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's IDs from a ledger (gdsprog gang --ledger URI --bench NAME
// --serial-name COUNTER): the IdSource that claims each chip's ID from the
// ledger's counter or list and writes each outcome there once the local log
// holds it. The local log stays the bench's own record; what it holds and
// the ledger lacks after an outage goes there with `gdsprog ledger sync`,
// which reads the log the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/cli/gang/id_source.h"
#include "app/cli/gang/production_log.h"
#include "app/cli/ledger/ledger.h"
#include "app/cli/ledger/ledger_target.h"

namespace gds {

// Where a log's IDs came from when a ledger gave them: the first run's
// "ids", {"source": "ledger", "ledger": URI, "bench": NAME, "counter": COUNTER}.
struct LedgerOfLog {
  std::string ledger;  // the URI, as shown
  std::string bench;
  std::string counter;
};
// The log's ledger, or why it has none.
Result<LedgerOfLog> LedgerOfLogRead(const LogRead& log);

// Every outcome a log holds (and every abandoned ID) as the ledger records
// them, for the log's counter.
std::vector<LedgerOutcome> OutcomesOfLog(const LogRead& log, const std::string& counter);
// One line of the log as the ledger records it.
LedgerOutcome OutcomeOf(const LogEntry& entry, const std::string& counter);

std::unique_ptr<IdSource> MakeLedgerIds(const LedgerTarget& target, const LedgerSession& session,
                                        const std::string& bench, const std::string& counter);

}  // namespace gds
