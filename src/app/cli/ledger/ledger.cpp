// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger.h"

#include <sys/random.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/cli/ledger/ledger_schema.h"
#include "core/serial_id.h"

namespace gds {

namespace {

using Clock = std::chrono::steady_clock;

// A claim on a counter: the counter moves on and the attempt is recorded in
// one statement, so one transaction, holding the counter's row only while
// the statement runs. Two claims at once queue on the row, and the second
// sees the first's new value.
constexpr const char* kClaimSerial = R"sql(
WITH taken AS (
  UPDATE gdsprog.counters SET next_value = next_value + step
  WHERE name = $1 AND kind = 'serial' AND next_value < range_end
  RETURNING name, next_value - step AS value, digits)
INSERT INTO gdsprog.attempts (counter, id, token, run, station, adapter)
SELECT taken.name, gdsprog.serial_text(taken.value, taken.digits), $2, $3, $4, $5 FROM taken
RETURNING id)sql";

// A claim on a list: the first free ID that no other claim is taking at this
// moment (SKIP LOCKED), marked taken and recorded in the same statement.
constexpr const char* kClaimListed = R"sql(
WITH free AS (
  SELECT counter, pos FROM gdsprog.list_ids
  WHERE counter = $1 AND NOT claimed ORDER BY pos LIMIT 1 FOR UPDATE SKIP LOCKED),
taken AS (
  UPDATE gdsprog.list_ids AS l SET claimed = true FROM free
  WHERE l.counter = free.counter AND l.pos = free.pos RETURNING l.counter, l.id)
INSERT INTO gdsprog.attempts (counter, id, token, run, station, adapter)
SELECT taken.counter, taken.id, $2, $3, $4, $5 FROM taken
RETURNING id)sql";

// Outcomes for attempts of one bench that have none yet; an outcome already
// there stays.
constexpr const char* kWriteOutcomes = R"sql(
INSERT INTO gdsprog.results (counter, id, result, detail, time, seconds, record, settled)
SELECT o.counter, o.id, o.result, coalesce(o.detail, ''), o.time, o.seconds, o.record, $3
FROM jsonb_to_recordset($1::jsonb)
  AS o(counter text, id text, result text, detail text, time timestamptz, seconds double precision, record jsonb)
WHERE EXISTS (SELECT 1 FROM gdsprog.attempts AS a JOIN gdsprog.runs AS r ON r.number = a.run
              WHERE a.counter = o.counter AND a.id = o.id AND r.bench = $2)
ON CONFLICT DO NOTHING
RETURNING id)sql";

// Closes every attempt of the bench that has no result yet. It must run after the local log's
// outcomes are written: the first result for an ID stays, so an ID abandoned too early could no
// longer take its real outcome.
constexpr const char* kAbandonOpen = R"sql(
INSERT INTO gdsprog.results (counter, id, result, detail, settled)
SELECT a.counter, a.id, 'abandoned', 'its run ended before the chip''s outcome was written', 'restart'
FROM gdsprog.attempts AS a JOIN gdsprog.runs AS r ON r.number = a.run
WHERE r.bench = $1
  AND NOT EXISTS (SELECT 1 FROM gdsprog.results AS s WHERE s.counter = a.counter AND s.id = a.id)
ON CONFLICT DO NOTHING
RETURNING id)sql";

// Finds the bench's run whose advisory lock some session holds now. PostgreSQL lists a lock taken
// with two integer keys as classid and objid with objsubid 2, so the run number is matched against
// the second key.
constexpr const char* kLiveRunOf = R"sql(
SELECT r.number, r.host, to_char(r.started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
FROM gdsprog.runs AS r JOIN pg_catalog.pg_locks AS l
  ON l.locktype = 'advisory' AND l.granted AND l.classid = $2::oid AND l.objid = r.number::oid AND l.objsubid = 2
WHERE r.bench = $1)sql";

// Bytes that are not UTF-8 are replaced, where a plain dump() would throw on them.
std::string Dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One row for kWriteOutcomes, its keys matching the column names listed there. An empty time and a
// negative duration become JSON null, and so SQL NULL: seconds of -1 is stored as none, while 0
// stays 0.
nlohmann::json OutcomeJson(const LedgerOutcome& outcome) {
  nlohmann::json row = {{"counter", outcome.counter}, {"id", outcome.id}, {"result", outcome.result},
                        {"detail", outcome.detail}};
  row["time"] = outcome.time.empty() ? nlohmann::json() : nlohmann::json(outcome.time);
  row["seconds"] = outcome.seconds < 0 ? nlohmann::json() : nlohmann::json(outcome.seconds);
  // Parsing with exceptions off gives a discarded value for text that is not JSON, the empty
  // string included. It is made null, so a bad log line costs only the record column and not the
  // outcome.
  row["record"] = nlohmann::json::parse(outcome.record, nullptr, false);
  if (row["record"].is_discarded()) row["record"] = nullptr;
  return row;
}

// Sends all outcomes as one JSON array in a single statement, so they are written together or not
// at all. The result counts the rows really inserted: of three outcomes, one of which has a result
// already, it returns 2. `settled` is stored with each row and tells which path wrote it: "run",
// "restart" or "sync".
Result<int> WriteOutcomes(PgConnection& connection, const std::string& bench, std::span<const LedgerOutcome> outcomes,
                          const char* settled) {
  if (outcomes.empty()) return 0;
  nlohmann::json rows = nlohmann::json::array();
  for (const LedgerOutcome& outcome : outcomes) rows.push_back(OutcomeJson(outcome));
  const PgReply written = connection.Exec(kWriteOutcomes, {Dumped(rows), bench, std::string(settled)});
  if (!written.ok()) return Result<int>::Failed("writing outcomes to the ledger: " + written.error);
  return static_cast<int>(written.rows.size());
}

}  // namespace

// Each of the 16 random bytes becomes two hexadecimal digits, high half first, so 0x0A gives "0a".
std::string NewLedgerToken() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or -1 when a signal interrupts it; the loop adds
  // up what came and asks again for the rest.
  while (got < sizeof bytes) {
    const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
    if (read > 0) got += static_cast<size_t>(read);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

Result<int> SyncOutcomes(PgConnection& connection, const std::string& bench,
                         std::span<const LedgerOutcome> outcomes) {
  return WriteOutcomes(connection, bench, outcomes, "sync");
}

Ledger::Ledger(const LedgerTarget& target, const LedgerSession& session, const LedgerRunFacts& facts)
    : target_(target), session_(session), facts_(facts) {}

Ledger::~Ledger() = default;

// Takes the mutex because another station's thread may be setting gone_ in the middle of its own
// call.
std::string Ledger::gone() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return gone_;
}

// Opens the connection and makes its commits durable, but takes no locks: Start and Reconnect each
// do that in their own way.
Status Ledger::Connect() {
  Result<std::unique_ptr<PgConnection>> opened = PgConnection::Open(target_.keywords, session_.timeout_ms);
  if (!opened.ok()) return opened.status();
  connection_ = std::move(*opened);
  // A commit the server reports before it is on its disk (or, with a
  // synchronous standby, on the standby's) is a claim that a crash can take
  // back: the next claim would give its ID again.
  const PgReply durability = connection_->Exec("SELECT current_setting('synchronous_commit')");
  if (!durability.ok()) return Status::Failed("reading the ledger's settings: " + durability.error);
  const std::string mode = durability.Text(0, 0);
  // SET lasts only for this session, so every new connection has to come through here. The other
  // modes are left as the server has them.
  if (mode == "off" || mode == "local") {
    const PgReply set = connection_->Exec("SET synchronous_commit = on");
    if (!set.ok()) return Status::Failed("asking the ledger for durable commits: " + set.error);
  }
  return Status{};
}

// Builds the ledger step by step, and the order matters: the bench's lock comes before its open
// claims are settled, and those are settled before the new run is recorded. An early return
// destroys the half-built ledger together with its connection.
Result<std::unique_ptr<Ledger>> Ledger::Start(const LedgerTarget& target, const LedgerSession& session,
                                              const LedgerRunFacts& facts, std::span<const LedgerOutcome> known) {
  using Started = Result<std::unique_ptr<Ledger>>;
  std::unique_ptr<Ledger> ledger(new Ledger(target, session, facts));
  PgConnection* connection = nullptr;
  auto refused = [&](const std::string& doing, const PgReply& reply) {
    return Started::Failed(doing + " on the ledger at " + target.shown + ": " + reply.error);
  };
  if (Status connected = ledger->Connect(); !connected.ok()) {
    return Started::Failed("cannot reach the ledger at " + target.shown + ": " + connected.error());
  }
  connection = ledger->connection_.get();
  // Read first for the message (no ledger, another version); read again
  // once the bench's lock is held, as a migration waits for no lock of ours.
  if (Status version = CheckLedgerVersion(*connection, target.shown); !version.ok()) return version;
  // Makes sure the bench has a row, as its lock_key is read from there next. A bench that is
  // already named is no error.
  const PgReply named =
      connection->Exec("INSERT INTO gdsprog.benches (name) VALUES ($1) ON CONFLICT DO NOTHING", {facts.bench});
  if (!named.ok()) return refused("naming bench " + facts.bench, named);
  // The try form answers at once instead of waiting, so a bench in use is refused without using up
  // the deadline.
  const PgReply locked = connection->Exec(
      "SELECT lock_key, pg_catalog.pg_try_advisory_lock($2, lock_key) FROM gdsprog.benches WHERE name = $1",
      {facts.bench, std::to_string(kBenchLocks)});
  if (!locked.ok() || locked.rows.empty()) return refused("locking bench " + facts.bench, locked);
  ledger->bench_key_ = std::stoi(locked.Text(0, 0));
  if (locked.Text(0, 1) != "t") {
    // This lookup only improves the message. If it fails, or the other run has not been recorded
    // yet, the refusal goes out without the run's details.
    const PgReply live = connection->Exec(kLiveRunOf, {facts.bench, std::to_string(kRunLocks)});
    std::string which;
    if (live.ok() && !live.rows.empty()) {
      which = " (run " + live.Text(0, 0) + " on " + (live.Text(0, 1).empty() ? "an unnamed host" : live.Text(0, 1)) +
              ", started " + live.Text(0, 2) + ")";
    }
    return Started::Failed("bench " + facts.bench + " already has a live run on the ledger at " + target.shown + which);
  }
  if (Status version = CheckLedgerVersion(*connection, target.shown); !version.ok()) return version;
  const PgReply counter = connection->Exec("SELECT kind FROM gdsprog.counters WHERE name = $1", {facts.counter});
  if (!counter.ok()) return refused("reading the counter " + facts.counter, counter);
  if (counter.rows.empty()) {
    return Started::Failed("the ledger at " + target.shown + " has no counter or list named " + facts.counter +
                           ": add it with gdsprog ledger counter add");
  }
  // Decides for the whole run which of the two claim statements ClaimOnce sends.
  ledger->is_list_ = counter.Text(0, 0) == "list";

  // The bench's earlier runs are over (their lock is ours now): what their
  // claims became is what the local log says, or else nothing ever will.
  const Result<int> from_log = WriteOutcomes(*connection, facts.bench, known, "restart");
  if (!from_log.ok()) return Started::Failed(from_log.error() + " (" + target.shown + ")");
  const PgReply abandoned = connection->Exec(kAbandonOpen, {facts.bench});
  if (!abandoned.ok()) return refused("settling bench " + facts.bench + "'s open claims", abandoned);
  ledger->settled_ = {*from_log, static_cast<int>(abandoned.rows.size())};

  // Records the run and takes its lock in one statement, as the lock's second key is the run
  // number that the INSERT has just made. Holding this lock is what lets kLiveRunOf find the run
  // from another session.
  const PgReply run = connection->Exec(
      "WITH run AS (INSERT INTO gdsprog.runs (bench, counter, lot, design, design_sha256, version, host) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING number) "
      "SELECT number, pg_catalog.pg_try_advisory_lock($8, number) FROM run",
      {facts.bench, facts.counter, facts.lot, facts.design, facts.design_sha256, facts.version, facts.host,
       std::to_string(kRunLocks)});
  if (!run.ok() || run.rows.empty()) return refused("recording the run", run);
  ledger->run_number_ = std::stoi(run.Text(0, 0));
  return ledger;
}

// Called with mutex_ held. Each way of returning false sets gone_ first, which makes every later
// call on the ledger fail at once.
bool Ledger::Reconnect(const std::string& lost_why) {
  connection_.reset();
  const std::string lost = "the connection to the ledger at " + target_.shown + " was lost (" + lost_why + ")";
  // Set before connecting, so the time that Connect takes counts against the wait for the locks
  // too.
  const auto deadline = Clock::now() + std::chrono::milliseconds(session_.timeout_ms);
  if (Status connected = Connect(); !connected.ok()) {
    gone_ = lost + ", and it cannot be reached again: " + connected.error();
    return false;
  }
  // The old session holds the run's locks until the server has ended it,
  // and with them its last transaction: once they are ours, that claim is
  // settled one way or the other.
  for (;;) {
    // True only when both locks are ours. If the bench's lock is free but the run's is still held,
    // the answer is false although one lock may have been taken.
    const PgReply locked = connection_->Exec(
        "SELECT pg_catalog.pg_try_advisory_lock($1, $2) AND pg_catalog.pg_try_advisory_lock($3, $4)",
        {std::to_string(kBenchLocks), std::to_string(bench_key_), std::to_string(kRunLocks),
         std::to_string(run_number_)});
    if (!locked.ok()) {
      gone_ = lost + ", and taking the run's locks again failed: " + locked.error;
      return false;
    }
    if (locked.Text(0, 0) == "t") return true;
    // Gives back a lock taken alone. Advisory locks of a session are counted, so without this each
    // round could add one more hold on the same key.
    connection_->Exec("SELECT pg_catalog.pg_advisory_unlock_all()");
    // Looked at after a try, so the locks are asked for at least once even if connecting used up
    // the time.
    if (Clock::now() > deadline) {
      gone_ = lost + ", and bench " + facts_.bench + "'s lock is still held by another session";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Finds out what became of a claim whose answer was lost. It gives a final answer only after
// Reconnect has succeeded, since until then the old session's transaction might still commit.
Status Ledger::Settle(const std::string& token) {
  const PgReply found = connection_->Exec("SELECT counter, id FROM gdsprog.attempts WHERE token = $1", {token});
  if (!found.ok()) return Status::Failed("looking up a claim whose answer was lost: " + found.error);
  // No attempt carries the token, so the claim never committed and no ID was used up.
  if (found.rows.empty()) return Status{};
  const LedgerOutcome doubt{.counter = found.Text(0, 0),
                            .id = found.Text(0, 1),
                            .result = "abandoned",
                            .detail = "the answer to its claim was lost, so no chip was given it"};
  // Recorded as abandoned even though the ID may never have been seen by a station: it has left
  // its counter or list and will not be handed out again.
  const std::vector<LedgerOutcome> one{doubt};
  const Result<int> written = WriteOutcomes(*connection_, facts_.bench, one, "run");
  return written.ok() ? Status{} : written.status();
}

// Both statements take the same five parameters in the same order, so only the SQL text depends on
// the kind of counter.
PgReply Ledger::ClaimOnce(const std::string& token, std::string_view station, std::string_view adapter) {
  return connection_->Exec(is_list_ ? kClaimListed : kClaimSerial,
                           {facts_.counter, token, std::to_string(run_number_), std::string(station),
                            std::string(adapter)});
}

// Holds the mutex throughout, waits included, so other stations queue behind a claim that is
// reconnecting. Each round ends with an ID, with a final answer, or with another round under a new
// token.
LedgerClaim Ledger::Claim(std::string_view station, std::string_view adapter) {
  const std::lock_guard<std::mutex> hold(mutex_);
  using Kind = LedgerClaim::Kind;
  if (!gone_.empty()) return {Kind::Failed, "", gone_};
  const auto deadline = Clock::now() + std::chrono::milliseconds(session_.timeout_ms);
  int lost = 0;
  for (;;) {
    // A new token for each round, so that Settle can find exactly the attempt whose answer was
    // lost.
    const std::string token = NewLedgerToken();
    const PgReply reply = ClaimOnce(token, station, adapter);
    if (reply.ok() && !reply.rows.empty()) return {Kind::Given, reply.Text(0, 0), ""};
    // The statement ran but gave no row. For a counter that means next_value has reached
    // range_end, which is final; for a list it may only mean that the free rows were locked.
    if (reply.ok()) {
      // A list's free IDs may all be in other claims' hands this instant;
      // those that roll back come free again.
      if (is_list_ && Clock::now() < deadline) {
        // Tells an empty list from a busy one. With 3 unclaimed IDs, all locked by other claims,
        // the count is 3 and the loop tries again after 20 ms; a count of 0 ends it.
        const PgReply left = connection_->Exec(
            "SELECT count(*) FROM gdsprog.list_ids WHERE counter = $1 AND NOT claimed", {facts_.counter});
        if (left.ok() && left.Text(0, 0) != "0") {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
      }
      return {Kind::Exhausted, "", (is_list_ ? "the list " : "the counter ") + facts_.counter + " has no IDs left"};
    }
    // The server answered, so nothing is in doubt. gone_ stays empty and a later claim may ask
    // again.
    if (reply.outcome == PgOutcome::Refused) {
      return {Kind::Failed, "", "the ledger at " + target_.shown + " refused a claim: " + reply.error};
    }
    // Lost: the claim may or may not have committed.
    if (!Reconnect(reply.error)) return {Kind::Failed, "", gone_};
    // With the lost claim unsettled, its ID stays in doubt, so the run takes no further IDs from
    // the ledger.
    if (Status settled = Settle(token); !settled.ok()) {
      gone_ = settled.error();
      return {Kind::Failed, "", gone_};
    }
    // One lost answer is settled and the claim repeated with a new token; the second within the
    // same call gives the ledger up, so a connection that keeps breaking cannot hold a station in
    // this loop.
    if (++lost == 2) {
      gone_ = "the ledger at " + target_.shown + " lost the answers to two claims in a row: " + reply.error;
      return {Kind::Failed, "", gone_};
    }
  }
}

Result<bool> Ledger::Passed(std::string_view id) {
  if (!IsIdText(id)) return false;  // an erased chip's, say: none the ledger ever gave
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!gone_.empty()) return Result<bool>::Failed(gone_);
  // At most two tries. The query changes nothing, so asking again after a reconnect is harmless.
  for (int tries = 0;; ++tries) {
    const PgReply found = connection_->Exec(
        "SELECT 1 FROM gdsprog.results WHERE counter = $1 AND id = $2 AND result = 'passed'",
        {facts_.counter, std::string(id)});
    if (found.ok()) return !found.rows.empty();
    // The connection still works, so the query itself failed and reconnecting would not help.
    // gone_ is left empty.
    if (connection_->usable()) {
      return Result<bool>::Failed("the ledger at " + target_.shown + " would not say whether ID " + std::string(id) +
                                  " passed: " + found.error);
    }
    if (tries == 1 || !Reconnect(found.error)) {
      // Reconnect sets gone_ when it fails, but it is not called after the second try, so the
      // reason is filled in here for that case.
      if (gone_.empty()) gone_ = "the connection to the ledger at " + target_.shown + " was lost (" + found.error + ")";
      return Result<bool>::Failed(gone_);
    }
  }
}

Status Ledger::Record(const LedgerOutcome& outcome) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!gone_.empty()) return Status::Failed(gone_);
  const std::vector<LedgerOutcome> one{outcome};
  // If the first try committed and only its answer was lost, the second inserts nothing and still
  // counts as success, because the number of rows written is not looked at.
  for (int tries = 0;; ++tries) {
    const Result<int> written = WriteOutcomes(*connection_, facts_.bench, one, "run");
    if (written.ok()) return Status{};
    // A refusal over a working connection concerns this outcome alone; the ledger stays in use for
    // the other stations.
    if (connection_->usable()) return Status::Failed(written.error() + " (" + target_.shown + ")");
    if (tries == 1 || !Reconnect(written.error())) {
      if (gone_.empty()) gone_ = written.error();
      return Status::Failed(gone_);
    }
  }
}

}  // namespace gds
