// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog's ledger commands: the owner's (init, migrate, counter add) and
// the record's readers and writers (show, sync). Each reaches the ledger
// through one connection with the run's deadline (GDS_LEDGER_TIMEOUT).
// A URI libpq cannot read or one with a password is bad usage (1); a
// ledger that cannot be reached, is missing, of another version or refuses
// is exit 2, as a file that cannot be read or written.
#pragma once

#include "app/cli/run.h"

namespace gds {

int LedgerInitCommand(Run& run);
int LedgerMigrateCommand(Run& run);
int LedgerCounterAddCommand(Run& run);
int LedgerShowCommand(Run& run);
// Writes the outcomes a bench's log holds and the ledger lacks; running it
// again writes nothing more.
int LedgerSyncCommand(Run& run);

}  // namespace gds
