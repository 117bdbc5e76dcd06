// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger_schema.h"

#include <nlohmann/json.hpp>


namespace gds {

namespace {

// The tables at version 1. Every name is written with its schema: the
// session's search_path holds only pg_catalog.
constexpr const char* kSchemaVersion1 = R"sql(
CREATE SCHEMA gdsprog;
CREATE TABLE gdsprog.ledger (
  one boolean PRIMARY KEY DEFAULT true CHECK (one),
  version integer NOT NULL);
CREATE TABLE gdsprog.counters (
  name text PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('serial', 'list')),
  form text CHECK (form IN ('dec', 'hex', 'alnum')),
  digits text,
  start integer,
  step integer CHECK (step > 0),
  next_value integer,
  range_end integer,
  made_at timestamptz NOT NULL DEFAULT now(),
  CHECK ((kind = 'serial') = (form IS NOT NULL AND digits IS NOT NULL AND start IS NOT NULL AND
                              step IS NOT NULL AND next_value IS NOT NULL AND range_end IS NOT NULL)));
CREATE TABLE gdsprog.list_ids (
  counter text NOT NULL REFERENCES gdsprog.counters,
  pos integer NOT NULL,
  id text NOT NULL,
  claimed boolean NOT NULL DEFAULT false,
  PRIMARY KEY (counter, pos),
  UNIQUE (counter, id));
CREATE INDEX list_ids_free ON gdsprog.list_ids (counter, pos) WHERE NOT claimed;
CREATE TABLE gdsprog.benches (
  name text PRIMARY KEY,
  lock_key integer GENERATED ALWAYS AS IDENTITY UNIQUE);
CREATE TABLE gdsprog.runs (
  number integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  bench text NOT NULL REFERENCES gdsprog.benches,
  counter text NOT NULL REFERENCES gdsprog.counters,
  lot text NOT NULL DEFAULT '',
  design text NOT NULL DEFAULT '',
  design_sha256 text NOT NULL DEFAULT '',
  version text NOT NULL DEFAULT '',
  host text NOT NULL DEFAULT '',
  started_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE gdsprog.attempts (
  counter text NOT NULL REFERENCES gdsprog.counters,
  id text NOT NULL,
  token text NOT NULL UNIQUE,
  run integer NOT NULL REFERENCES gdsprog.runs,
  station text NOT NULL,
  adapter text NOT NULL DEFAULT '',
  claimed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  UNIQUE (counter, id));
CREATE INDEX attempts_run ON gdsprog.attempts (run);
CREATE TABLE gdsprog.results (
  counter text NOT NULL,
  id text NOT NULL,
  result text NOT NULL,
  detail text NOT NULL DEFAULT '',
  time timestamptz,
  seconds double precision,
  record jsonb,
  settled text NOT NULL CHECK (settled IN ('run', 'restart', 'sync')),
  written_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (counter, id),
  FOREIGN KEY (counter, id) REFERENCES gdsprog.attempts (counter, id));
-- The four digits of a counter's value, as core/serial_id's SerialText
-- writes them: the claim names its ID in the same statement that takes it.
CREATE FUNCTION gdsprog.serial_text(value integer, digits text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $$ SELECT substr(digits, (value / (b * b * b)) % b + 1, 1) || substr(digits, (value / (b * b)) % b + 1, 1) ||
               substr(digits, (value / b) % b + 1, 1) || substr(digits, value % b + 1, 1)
        FROM (SELECT length(digits) AS b) AS base $$;
INSERT INTO gdsprog.ledger (version) VALUES (1);
)sql";

// Whether a refusal says the ledger's tables are not there.
bool NoSchema(const PgReply& reply) { return reply.sqlstate == "3F000" || reply.sqlstate == "42P01"; }

// Keeps the server's message but drops its SQLSTATE, so callers that treat a code specially must
// test it before they call this.
Status Said(const PgReply& reply, const std::string& doing) {
  return Status::Failed(doing + ": " + reply.error);
}

}  // namespace

// With no steps, MigrateLedger takes kLedgerVersion as its goal. Steps added here must rise by one
// in `from` without gaps, because they are run in this order and the last one sets the final
// version.
std::span<const LedgerMigration> LedgerMigrations() { return {}; }

Result<int> ReadLedgerVersion(PgConnection& connection, const std::string& uri) {
  const PgReply reply = connection.Exec("SELECT version FROM gdsprog.ledger");
  // Tested before the general failure, so that a database without a ledger gets advice on making
  // one instead of the server's error.
  if (NoSchema(reply)) {
    return Result<int>::Failed(uri + " holds no ledger (no schema gdsprog): make it with gdsprog ledger init");
  }
  if (!reply.ok()) return Said(reply, "reading the ledger's version at " + uri);
  // The table's key, a boolean that must be true, allows one row at most, so this catches an empty
  // table.
  if (reply.rows.size() != 1) return Result<int>::Failed("the ledger at " + uri + " has no version row");
  return std::stoi(reply.Text(0, 0));
}

// The version must match exactly, and the advice depends on the side it misses: with
// kLedgerVersion 1, a ledger at 2 asks for a newer gdsprog and one at 0 asks for a migration.
Status CheckLedgerVersion(PgConnection& connection, const std::string& uri) {
  const Result<int> version = ReadLedgerVersion(connection, uri);
  if (!version.ok()) return version.status();
  const std::string versions = "the ledger at " + uri + " is at version " + std::to_string(*version) +
                               " and this gdsprog reads version " + std::to_string(kLedgerVersion);
  if (*version > kLedgerVersion) return Status::Failed(versions + ": use a newer gdsprog");
  if (*version < kLedgerVersion) return Status::Failed(versions + ": run gdsprog ledger migrate first");
  return Status{};
}

Status InitLedger(PgConnection& connection, const std::string& uri) {
  // Looks in the catalog first rather than letting CREATE SCHEMA fail, so that the refusal can
  // name the version found.
  const PgReply exists =
      connection.Exec("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {std::string("gdsprog")});
  if (!exists.ok()) return Said(exists, "looking for the ledger at " + uri);
  if (!exists.rows.empty()) {
    // Any schema of this name is refused, even one whose version cannot be read; the message then
    // leaves the version out.
    const Result<int> version = ReadLedgerVersion(connection, uri);
    return Status::Failed(uri + " already holds a ledger" +
                          (version.ok() ? " at version " + std::to_string(*version) : std::string()));
  }
  // Sent as one string, so a failing statement also keeps the COMMIT behind it from running and no
  // half-made schema stays. If two inits pass the check above together, the slower one fails here
  // on the existing schema.
  const PgReply made = connection.Exec(std::string("BEGIN;") + kSchemaVersion1 + "COMMIT;");
  if (!made.ok()) {
    // A failed statement leaves the transaction open until it is ended.
    if (connection.usable()) connection.Exec("ROLLBACK");
    return Said(made, "making the ledger at " + uri);
  }
  return Status{};
}

Result<MigrateOutcome> MigrateLedger(PgConnection& connection, const std::string& uri,
                                     std::span<const LedgerMigration> steps) {
  using Outcome = Result<MigrateOutcome>;
  // A step ends one version above its `from`: if the last step has from = 2, the goal is 3.
  const int newest = steps.empty() ? kLedgerVersion : steps.back().from + 1;
  // The way out for every refusal between BEGIN and COMMIT. The rollback undoes the steps already
  // run and frees the table lock that starting benches wait on; on a connection no longer usable
  // there is nothing to send it to.
  auto refuse = [&](const Status& why) {
    if (connection.usable()) connection.Exec("ROLLBACK");
    return Outcome(why);
  };
  if (const PgReply begun = connection.Exec("BEGIN"); !begun.ok()) return Said(begun, "migrating " + uri);
  // A bench starting now waits on this lock before it reads the version,
  // and one already started holds its advisory lock, which the check
  // below sees.
  const PgReply locked = connection.Exec("LOCK TABLE gdsprog.ledger IN ACCESS EXCLUSIVE MODE");
  // LOCK TABLE is the first statement to touch the ledger's tables, so a missing schema shows up
  // here and not in ReadLedgerVersion.
  if (NoSchema(locked)) return refuse(Status::Failed(uri + " holds no ledger: make it with gdsprog ledger init"));
  if (!locked.ok()) return refuse(Said(locked, "migrating " + uri));
  // PostgreSQL lists a lock taken with two integers with the first in classid, the second in objid
  // and objsubid 2. The view covers the whole server, so the database is matched too; otherwise
  // live benches of a ledger in another database would block this one.
  const PgReply live = connection.Exec(
      "SELECT count(*) FROM pg_catalog.pg_locks WHERE locktype = 'advisory' AND granted AND classid = $1::oid "
      "AND objsubid = 2 AND database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())",
      {std::to_string(kBenchLocks)});
  if (!live.ok()) return refuse(Said(live, "migrating " + uri));
  if (live.Text(0, 0) != "0") {
    return refuse(Status::Failed("the ledger at " + uri + " is not migrated while runs are live (" +
                                 live.Text(0, 0) + " now): end them first"));
  }
  // Read after the lock is held, so no other migration can change the version between this read
  // and the update below.
  const Result<int> version = ReadLedgerVersion(connection, uri);
  if (!version.ok()) return refuse(version.status());
  // Without this, a ledger at version 3 met by steps that end at 2 would skip them all and then be
  // marked as 2.
  if (*version > newest) {
    return refuse(Status::Failed("the ledger at " + uri + " is at version " + std::to_string(*version) +
                                 ", newer than this gdsprog knows (" + std::to_string(newest) + ")"));
  }
  for (const LedgerMigration& step : steps) {
    // Skips what the ledger already has: at version 2, with steps from 1, 2 and 3, the last two
    // run and the ledger ends at 4.
    if (step.from < *version) continue;
    const PgReply stepped = connection.Exec(step.sql);
    if (!stepped.ok()) {
      return refuse(Said(stepped, "migrating " + uri + " from version " + std::to_string(step.from)));
    }
  }
  // The steps need not touch the version row, as it is set once here, in the same transaction as
  // their changes. A ledger already at the goal runs no step and gets the same number again, so
  // `from` and `to` come out equal.
  const PgReply set = connection.Exec("UPDATE gdsprog.ledger SET version = $1", {std::to_string(newest)});
  if (!set.ok()) return refuse(Said(set, "migrating " + uri));
  const PgReply committed = connection.Exec("COMMIT");
  // Does not go through refuse: a COMMIT that fails has ended the transaction, which leaves
  // nothing to roll back.
  if (!committed.ok()) return Said(committed, "migrating " + uri);
  return MigrateOutcome{*version, newest};
}

Status AddSerialCounter(PgConnection& connection, const std::string& name, const SerialCounter& counter) {
  // The form's digits are stored in the counter's row, because gdsprog.serial_text works from that
  // string and knows nothing of the forms. Their order matters: a digit's place in the string is
  // its value.
  const std::string digits(SerialDigits(counter.form));
  // $4 fills both start and next_value, so a counter with start 100 and step 2 has 100 as its next
  // value.
  const PgReply added = connection.Exec(
      "INSERT INTO gdsprog.counters (name, kind, form, digits, start, step, next_value, range_end) "
      "VALUES ($1, 'serial', $2, $3, $4, $5, $4, $6)",
      {name, std::string(SerialFormName(counter.form)), digits, std::to_string(counter.start),
       std::to_string(counter.step), std::to_string(SerialRange(counter.form))});
  // 23505 is a unique violation. The name is the table's primary key, and counters and lists share
  // that table, so neither can take the other's name.
  if (added.sqlstate == "23505") return Status::Failed("the ledger already has a counter or list named " + name);
  if (!added.ok()) return Said(added, "adding the counter " + name);
  return Status{};
}

// The list's row and its IDs are made together, so a failure leaves neither. Positions come from
// the array's order and start at 1: {"A7", "B2"} is stored as 1 and 2. The foreign key from IDs to
// the list holds because PostgreSQL checks it at the end of the statement. An empty vector still
// makes the list, with no IDs in it.
Status AddIdList(PgConnection& connection, const std::string& name, const std::vector<std::string>& ids) {
  // The list goes as one JSON parameter: one statement, whatever its size,
  // and no ID ever in the statement's text.
  const PgReply added = connection.Exec(
      "WITH made AS (INSERT INTO gdsprog.counters (name, kind) VALUES ($1, 'list') RETURNING name) "
      "INSERT INTO gdsprog.list_ids (counter, pos, id) "
      "SELECT made.name, t.pos, t.id FROM made, jsonb_array_elements_text($2::jsonb) WITH ORDINALITY AS t(id, pos)",
      {name, nlohmann::json(ids).dump()});
  if (added.sqlstate == "23505") return Status::Failed("the ledger already has a counter or list named " + name);
  if (!added.ok()) return Said(added, "adding the list " + name);
  return Status{};
}

}  // namespace gds
