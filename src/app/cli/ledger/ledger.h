// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's run on a ledger: where its IDs come from and where its chips'
// outcomes go, shared by every station of the run (each call is safe from
// any thread, one at a time on the run's one connection).
//
// The promise is that no ID ever reaches two chips, across every bench of a
// line. So:
// - An ID is claimed by one statement in a transaction of its own, which
//   both moves its counter or list on and records the attempt; no lock is
//   held while a round trip is under way, and the attempts are UNIQUE on
//   (counter, id).
// - Each claim carries a token of ours. When the answer to a claim is lost
//   (the connection broke while its commit was under way), the run
//   reconnects, takes its locks again, which it only gets once the old
//   session has ended and its transaction is settled, and looks the token
//   up: a claim that did commit is recorded as abandoned. An ID in doubt is
//   never given to a chip.
// - A run holds its bench's lock for as long as its connection lives: one
//   live run per bench name. A run that starts settles its bench's open
//   claims first, with the outcomes its local log holds, the rest as
//   abandoned.
// - Once the server cannot be reached again within the deadline, the ledger
//   is gone for the rest of the run: every later call fails at once with
//   the same reason, so that stations finishing their chips are not held up
//   one deadline each.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/ledger/ledger_target.h"
#include "app/cli/ledger/pg_connection.h"
#include "os/status.h"

namespace gds {

// What a run says of itself when it starts.
struct LedgerRunFacts {
  std::string bench;    // --bench: one live run per name
  std::string counter;  // --serial-name: the counter or list its IDs come from
  std::string lot;
  std::string design;
  std::string design_sha256;
  std::string version;  // gdsprog's
  std::string host;     // this computer's name
};

// What became of an ID: a chip's outcome as the local log holds it, or
// abandoned.
struct LedgerOutcome {
  std::string counter;
  std::string id;
  std::string result;  // passed, verify_failed, ..., abandoned
  std::string detail;  // the differing pins, the row, or why abandoned
  std::string time;    // UTC, ISO 8601; "" for none
  double seconds = -1;  // below 0: none
  std::string record;  // the local log's line, a JSON object; "" for none
};

struct LedgerClaim {
  enum class Kind : uint8_t {
    Given,      // `id` is this station's; nobody else ever gets it
    Exhausted,  // the counter or list has no IDs left
    Failed,     // no ID: the ledger refused or cannot be reached (`why`)
  };
  Kind kind = Kind::Failed;
  std::string id;
  std::string why;
};

// How many open claims a start settled.
struct LedgerSettled {
  int from_log = 0;   // with the outcome the local log holds
  int abandoned = 0;  // with none
};

class Ledger {
 public:
  // Connects to `target` (within `session`'s deadline, as every later call),
  // refuses a ledger of another version, takes the bench's lock (refused
  // while another run of that bench is live), checks the counter, settles
  // the bench's open claims (`known`: the outcomes its local log holds) and
  // records the run.
  static Result<std::unique_ptr<Ledger>> Start(const LedgerTarget& target, const LedgerSession& session,
                                               const LedgerRunFacts& facts, std::span<const LedgerOutcome> known);
  ~Ledger();

  // The next ID for a chip at `station` (its `adapter`'s serial, where it
  // has one).
  LedgerClaim Claim(std::string_view station, std::string_view adapter);
  // Whether any bench recorded a chip with `id` of the run's counter as
  // passed (never one that is not four printable characters, which asks
  // nothing); not ok when the ledger cannot say (refused, or gone).
  Result<bool> Passed(std::string_view id);
  // The outcome of a chip whose ID Claim gave; written once (a second
  // outcome for the same ID is ignored, so a retry after a lost answer is
  // safe).
  Status Record(const LedgerOutcome& outcome);

  int run_number() const { return run_number_; }
  const LedgerSettled& settled() const { return settled_; }
  // Why the ledger is gone for this run, or "".
  std::string gone() const;

 private:
  Ledger(const LedgerTarget& target, const LedgerSession& session, const LedgerRunFacts& facts);
  // A fresh connection with the run's locks taken again; false when it is
  // gone (`gone_` says why).
  bool Reconnect(const std::string& lost_why);
  Status Connect();
  PgReply ClaimOnce(const std::string& token, std::string_view station, std::string_view adapter);
  Status Settle(const std::string& token);

  mutable std::mutex mutex_;
  LedgerTarget target_;
  LedgerSession session_;
  LedgerRunFacts facts_;
  std::unique_ptr<PgConnection> connection_;
  bool is_list_ = false;
  int bench_key_ = 0;
  int run_number_ = 0;
  LedgerSettled settled_;
  std::string gone_;
};

// Writes the outcomes a local log holds that the ledger lacks, for the
// attempts of `bench`'s runs; an outcome already there is left as it is, so
// that syncing twice writes nothing the second time. Returns how many it
// wrote.
Result<int> SyncOutcomes(PgConnection& connection, const std::string& bench,
                         std::span<const LedgerOutcome> outcomes);

// 32 hexadecimal digits from the system's random source.
std::string NewLedgerToken();

}  // namespace gds
