// SPDX-License-Identifier: GPL-3.0-or-later
// Where a bench's serial IDs come from, and where its outcomes go besides
// the production log (which is always written: it is the bench's own
// record). The local sources, a counter (--serial) and a list
// (--serial-list), keep nothing of their own: the log is their memory, and
// a run goes on after the highest ID the log reserved. A source kept
// elsewhere (a database shared by several benches) plugs in here as well.
//
// The run calls a source from one thread at a time, in this order: Begin
// once before any station starts; then, from the stations' threads, one
// call at a time, PassedBefore for the ID a chip holds when it is put in,
// Claim before each chip is touched and Settle after each outcome is in the
// log; End once after the last station has stopped.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cli/gang/production_log.h"
#include "app/cli/gang/tally.h"
#include "core/serial_id.h"
#include "os/status.h"

namespace gds {

// What the run is, for the source's own record.
struct RunFacts {
  std::string version;
  std::string design;
  std::string design_sha256;
  std::string lot;
  std::vector<std::string> stations;  // as given
};

// Why a run may not start, with its exit code (1 for a source that
// disagrees with the log, 2 for one that cannot be reached).
struct IdRefusal {
  int exit_code = 1;
  std::string why;
};

struct IdClaim {
  enum class Kind : uint8_t {
    Given,      // `id` is the chip's, and no other chip's ever
    Exhausted,  // no ID is left (the counter's range, the list): the run stops, `why` says so
    Failed,     // no ID could be had now: the station stops, and the run ends with exit code 2
  };
  Kind kind = Kind::Failed;
  std::string id;   // Given: four characters
  std::string why;  // else: one line for the user
};

class IdSource {
 public:
  virtual ~IdSource() = default;
  // The source's fields in the log's run lines ("ids"): at least "source"
  // (counter, list, ...), then what a later run must agree with.
  virtual nlohmann::ordered_json RunFields() const = 0;
  // Before anything starts, with what the log holds: where to go on from,
  // or why not.
  virtual std::optional<IdRefusal> Begin(const LogRead& log, const RunFacts& run) = 0;
  // Whether `id`, the ID a chip held when it was put in, is recorded as
  // passed (a passed board put back, refused as reused_id). The local
  // sources know what the log holds, this run's passes included; a shared
  // source knows what every bench on its counter recorded as well. Not ok
  // when it cannot answer: the station stops as when a claim fails, as a
  // chip must not be given a second ID on a guess.
  virtual Result<bool> PassedBefore(const std::string& id) = 0;
  // The ID of the next chip at `station`, before the chip is touched; the
  // log's reserved line follows, and no chip is touched when that fails.
  virtual IdClaim Claim(const std::string& station) = 0;
  // A chip's outcome, once the log holds it (reused_id and wrong_size too).
  virtual void Settle(const LogEntry& outcome) = 0;
  // The run is over.
  virtual void End(const RunTotals& totals) = 0;
};

// The IDs a log records as passed, this run's too: the local sources'
// answer to PassedBefore, and the first a shared source looks at.
class LoggedPasses {
 public:
  void Begin(const LogRead& log) { ids_ = log.Passed(); }
  void Settle(const LogEntry& outcome) {
    if (outcome.result == LogResult::Passed && outcome.id) ids_.insert(*outcome.id);
  }
  bool Holds(const std::string& id) const { return ids_.count(id) != 0; }

 private:
  std::set<std::string> ids_;
};

// START[:STEP] in its form (core/serial_id.h).
std::unique_ptr<IdSource> MakeCounterIds(const SerialCounter& counter);

// The IDs of a list file, one a line (blank lines and lines starting with
// # skipped), each four printable ASCII characters, none twice.
Result<std::vector<std::string>> ReadSerialList(const std::string& path);
std::unique_ptr<IdSource> MakeListIds(const std::string& path, std::vector<std::string> ids);

}  // namespace gds
