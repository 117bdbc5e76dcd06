// SPDX-License-Identifier: GPL-3.0-or-later
// Which ledger to reach, from a libpq URI or keyword string and libpq's own
// PG variables. A password in the URI is refused: URIs end up in shell
// histories, process lists and logs; libpq's password file (PGPASSFILE,
// ~/.pgpass) is where it belongs. A server reached over TCP with no sslmode
// asked for is reached with verify-full: a line's record must not go to a
// server that merely claims the name.
#pragma once

#include <string>
#include <string_view>

#include "app/cli/ledger/pg_connection.h"
#include "cable/cables.h"
#include "os/status.h"

namespace gds {

struct LedgerTarget {
  std::string shown;    // the URI as given, for messages
  PgKeywords keywords;  // for PgConnection::Open
};

// The session settings every connection of ours asks for: the server gives
// up a lock wait, a stalled transaction and a statement at the same time as
// we give up waiting for it, so that nothing of ours is left holding a lock.
struct LedgerSession {
  int timeout_ms = 10000;
};

// Refused, with one line saying why: a string libpq cannot read, or one
// that carries a password. `environment` is where PGHOST, PGHOSTADDR and
// PGSSLMODE are looked up, as libpq itself will look them up.
Result<LedgerTarget> ReadLedgerTarget(std::string_view uri, const EnvironmentLookup& environment,
                                      const LedgerSession& session);

// `uri` without its password, in either of libpq's forms: the user
// information's ":password" and any password parameter dropped.
std::string WithoutPassword(std::string_view uri);

}  // namespace gds
