// SPDX-License-Identifier: GPL-3.0-or-later
// The ledger's tables, in a schema of their own ("gdsprog": a role that does
// not own the database cannot create in "public" on PostgreSQL 15), with
// the version of their shape in one row. What the owner does with them:
// make them, bring them to this program's version, add counters and lists.
//
//   ledger     the version row
//   counters   one row per counter or list: a counter's form, start, step
//              and the next value it gives
//   list_ids   a list's IDs in their order, each claimed at most once
//   benches    one row per bench name, with the number its run's lock takes
//   runs       one row per run of a bench, numbered
//   attempts   one row per ID claimed, UNIQUE on (counter, id), with the
//              bench's token for that claim
//   results    what became of an attempt: a chip's outcome, or abandoned
//
// A bench's role reads everything and only adds rows, but for the one
// column of a counter or list that its claims move on (docs/ledger.md has
// the GRANT lines); nothing of the record is ever changed or deleted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/cli/ledger/pg_connection.h"
#include "core/serial_id.h"
#include "os/status.h"

namespace gds {

// The version of the tables' shape this program reads and writes.
constexpr int kLedgerVersion = 1;

// The first of the two numbers of every advisory lock of ours. A live run's
// connection holds two: (kBenchLocks, its bench's lock_key), so that a bench
// has one live run at most, and (kRunLocks, its run's number), which tells
// a live run from one that ended or was cut off.
constexpr int32_t kBenchLocks = 0x47445350;
constexpr int32_t kRunLocks = kBenchLocks + 1;

// One step of a migration: the statements that take the tables from version
// `from` to `from` + 1.
struct LedgerMigration {
  int from;
  const char* sql;
};
// The steps this program knows, in order.
std::span<const LedgerMigration> LedgerMigrations();

// The version of the ledger `uri` names, or why it cannot be read: no
// schema, no right to read it, a lost connection.
Result<int> ReadLedgerVersion(PgConnection& connection, const std::string& uri);
// As above, and refused unless it is kLedgerVersion.
Status CheckLedgerVersion(PgConnection& connection, const std::string& uri);

// Makes the schema at kLedgerVersion, in one transaction; refused when there
// is one.
Status InitLedger(PgConnection& connection, const std::string& uri);

// What a migration did.
struct MigrateOutcome {
  int from = 0;
  int to = 0;
};
// Brings the tables to `steps`' last version in one transaction, refused
// while a run of any bench is live (it holds its lock) and for a ledger
// newer than the steps know. A step that fails leaves the ledger as it was.
Result<MigrateOutcome> MigrateLedger(PgConnection& connection, const std::string& uri,
                                     std::span<const LedgerMigration> steps);

// A counter of the serial form, or a list of IDs in their order.
Status AddSerialCounter(PgConnection& connection, const std::string& name, const SerialCounter& counter);
Status AddIdList(PgConnection& connection, const std::string& name, const std::vector<std::string>& ids);

}  // namespace gds
