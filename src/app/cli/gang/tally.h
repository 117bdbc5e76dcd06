// SPDX-License-Identifier: GPL-3.0-or-later
// What a bench's run did, per station and in all: the chips it passed and
// those that failed, by outcome, and the summary printed at its end.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "app/cli/gang/production_log.h"

namespace gds {

struct Tally {
  int passed = 0;
  std::map<LogResult, int> failed;  // every outcome but passed, refusals included

  void Count(LogResult outcome);
  int Failed() const;
  int Attempts() const { return passed + Failed(); }
  void Add(const Tally& other);
};

struct StationTotals {
  std::string station;  // as given
  std::string adapter;
  std::string stopped;  // why it stopped before the run's end, or empty
  Tally tally;
};

struct RunTotals {
  std::vector<StationTotals> stations;
  Tally all;
  std::string stopped;  // "Ctrl+C", "SIGTERM", ... when a signal ended the run early; else empty
  int exit_code = 0;
};

// "passed 12, failed 1, yield 92.3%", or "no chips" when none was tried.
std::string TallyText(const Tally& tally);
// The summary's lines: one per station, then the run's.
std::string SummaryText(const RunTotals& totals);
// The summary as one object, without its exit code: "stations" (each with
// "station", "adapter", "stopped", "passed", "failed", "attempts", "yield"
// and "results", the count of each outcome), the same totals for the run,
// and "stopped".
nlohmann::json SummaryJson(const RunTotals& totals);

}  // namespace gds
