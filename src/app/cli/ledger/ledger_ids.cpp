// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger_ids.h"

#include <unistd.h>

#include <mutex>

namespace gds {

namespace {

using Json = nlohmann::ordered_json;

// A key that is missing and one whose value is not a string both come back as empty text, so a log
// line of another shape leads to a refusal or a mismatch further on, not to an exception.
std::string TextOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, because a name cut to fit may come back without its
  // terminator; the zeroed last byte then ends it. On failure the host is empty and the run still
  // starts.
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// A line's own facts in a few words: "step verify, row 7", "3 differences".
std::string DetailOf(const Json& extra) {
  // Works through the extra fields in their logged order and joins the parts with ", ". Only a
  // summary is made here: the full line travels beside it as the outcome's record.
  std::string detail;
  for (const auto& [key, value] : extra.items()) {
    std::string part;
    if (value.is_array()) {
      // An array gives its length, not its contents: "differences" with three elements becomes "3
      // differences".
      part = std::to_string(value.size()) + " " + key;
    } else if (value.is_string()) {
      part = key + " " + value.get<std::string>();
    } else if (value.is_number()) {
      part = key + " " + value.dump();
    } else {
      // Objects, booleans and nulls add nothing, not even a separator.
      continue;
    }
    detail += (detail.empty() ? "" : ", ") + part;
  }
  return detail;
}

// Begin must succeed before PassedBefore, Claim or Settle is called, since all three use the
// connection it opens, and End closes it. An error met in Settle cannot be returned there, so it
// is kept in failure_ and handed out by the next PassedBefore or Claim.
class LedgerIds : public IdSource {
 public:
  LedgerIds(const LedgerTarget& target, const LedgerSession& session, std::string bench, std::string counter)
      : target_(target), session_(session), bench_(std::move(bench)), counter_(std::move(counter)) {}

  Json RunFields() const override {
    // LedgerOfLogRead takes these same keys back out of the first run's "ids", and Begin compares
    // them with this run's, so a key renamed here must be renamed there too.
    return {{"source", "ledger"}, {"ledger", target_.shown}, {"bench", bench_}, {"counter", counter_}};
  }

  std::optional<IdRefusal> Begin(const LogRead& log, const RunFacts& run) override {
    if (log.FirstRun() != nullptr) {
      const Result<LedgerOfLog> before = LedgerOfLogRead(log);
      if (!before.ok()) return IdRefusal{1, before.error() + ": give the same source to go on with it, or start a new log"};
      // All three must match. OutcomesOfLog stamps the counter it is given on every entry, so
      // going on with another counter would settle this log's IDs under the wrong one.
      if (before->ledger != target_.shown || before->bench != bench_ || before->counter != counter_) {
        return IdRefusal{1, "the log was begun as bench " + before->bench + " on counter " + before->counter +
                                " of the ledger at " + before->ledger + ", not bench " + bench_ + " on counter " +
                                counter_ + " of " + target_.shown +
                                ": give the same to go on with it, or start a new log"};
      }
    }
    const LedgerRunFacts facts{.bench = bench_,
                               .counter = counter_,
                               .lot = run.lot,
                               .design = run.design,
                               .design_sha256 = run.design_sha256,
                               .version = run.version,
                               .host = HostName()};
    // The outcomes this log holds settle the bench's claims that the
    // ledger still has open (a run killed, or cut off from the server).
    const std::vector<LedgerOutcome> known = OutcomesOfLog(log, counter_);
    Result<std::unique_ptr<Ledger>> started = Ledger::Start(target_, session_, facts, known);
    // Exit 2 is for the ledger's own refusals, where the mismatches above are bad usage, 1.
    // ledger_ is still null on this path.
    if (!started.ok()) return IdRefusal{2, started.error()};
    ledger_ = std::move(*started);
    passes_.Begin(log);
    return std::nullopt;
  }

  // This bench's log first: it holds passes that an outage kept from the
  // ledger. Then the ledger, for the other benches on the counter.
  Result<bool> PassedBefore(const std::string& id) override {
    // This answer comes before the look at failure_, so an ID passed in this log is reported as
    // passed even after the ledger has failed.
    if (passes_.Holds(id)) return true;
    {
      // The lock covers the look at failure_ and is let go before the query, so a slow server does
      // not hold up another thread that has an error to store or to look for.
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!failure_.empty()) return Result<bool>::Failed(failure_);
    }
    return ledger_->Passed(id);
  }

  IdClaim Claim(const std::string& station) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      // Once a write has failed, no further ID is taken from the counter: each later claim gets
      // the same first error.
      if (!failure_.empty()) return {IdClaim::Kind::Failed, {}, failure_};
    }
    const LedgerClaim claim = ledger_->Claim(station, "");
    switch (claim.kind) {
      case LedgerClaim::Kind::Given:
        return {IdClaim::Kind::Given, claim.id, {}};
      case LedgerClaim::Kind::Exhausted:
        return {IdClaim::Kind::Exhausted, {}, claim.why};
      case LedgerClaim::Kind::Failed:
        // Leaves the switch for the shared return below, which carries the ledger's reason on.
        break;
    }
    return {IdClaim::Kind::Failed, {}, claim.why};
  }

  // An outcome the ledger would not take stops the run at the next claim:
  // the local log holds it, and ledger sync writes it once the ledger can.
  void Settle(const LogEntry& outcome) override {
    // Comes before the write to the ledger, so that PassedBefore finds the pass even if Record
    // fails.
    passes_.Settle(outcome);
    if (!outcome.id) return;  // a chip refused before it had an ID was never the ledger's
    const Status written = ledger_->Record(OutcomeOf(outcome, counter_));
    const std::lock_guard<std::mutex> hold(mutex_);
    // The first error is kept, as later ones are often just its consequences.
    if (!written.ok() && failure_.empty()) failure_ = written.error();
  }

  // The run's lock goes with its connection.
  void End(const RunTotals&) override { ledger_.reset(); }

 private:
  LedgerTarget target_;
  LedgerSession session_;
  std::string bench_, counter_;
  // Null until Begin succeeds and again after End.
  std::unique_ptr<Ledger> ledger_;
  LoggedPasses passes_;
  std::mutex mutex_;
  // Guarded by mutex_. Empty means that no write has failed; nothing clears it once set, so the
  // stop lasts as long as this object.
  std::string failure_;
};

}  // namespace

Result<LedgerOfLog> LedgerOfLogRead(const LogRead& log) {
  const LogEntry* first = log.FirstRun();
  const auto ids = first != nullptr ? first->extra.find("ids") : Json::const_iterator();
  // The null test must come first: without a first run, ids is a default iterator that may not be
  // compared with anything.
  if (first == nullptr || ids == first->extra.end() || !ids->is_object()) {
    return Result<LedgerOfLog>::Failed("the log holds no run");
  }
  // A "source" of "file" is refused as "IDs from a file, not a ledger", and one that is missing as
  // "IDs from elsewhere".
  const std::string source = TextOf(*ids, "source");
  if (source != "ledger") {
    return Result<LedgerOfLog>::Failed("the log was begun with IDs from " +
                                       (source.empty() ? std::string("elsewhere") : "a " + source) +
                                       ", not a ledger");
  }
  return LedgerOfLog{TextOf(*ids, "ledger"), TextOf(*ids, "bench"), TextOf(*ids, "counter")};
}

// Serves both a chip just settled and an entry read back from a log, so both reach the ledger in
// one form. The counter comes from the caller, not from the entry. Seconds are -1 where the result
// is not one IsOutcome accepts, and the record is the line as it was read, or one made by LogLine
// when the entry has none.
LedgerOutcome OutcomeOf(const LogEntry& entry, const std::string& counter) {
  return {.counter = counter,
          .id = entry.id.value_or(""),
          .result = LogResultName(entry.result),
          .detail = DetailOf(entry.extra),
          .time = entry.time,
          .seconds = IsOutcome(entry.result) ? entry.seconds : -1,
          .record = entry.line.empty() ? LogLine(entry) : entry.line};
}

std::vector<LedgerOutcome> OutcomesOfLog(const LogRead& log, const std::string& counter) {
  std::vector<LedgerOutcome> outcomes;
  for (const LogEntry& entry : log.entries) {
    // The ledger keys its results by counter and ID, so a chip without an ID has no place there.
    if (entry.kind != LogEntry::Kind::Chip || !entry.id) continue;
    if (IsOutcome(entry.result) || entry.result == LogResult::Abandoned) outcomes.push_back(OutcomeOf(entry, counter));
  }
  return outcomes;
}

// Connects to nothing yet: the connection is made in Begin, which can refuse with a reason and an
// exit code.
std::unique_ptr<IdSource> MakeLedgerIds(const LedgerTarget& target, const LedgerSession& session,
                                        const std::string& bench, const std::string& counter) {
  return std::make_unique<LedgerIds>(target, session, bench, counter);
}

}  // namespace gds
