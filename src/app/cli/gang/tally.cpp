// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/tally.h"

#include <cstdio>

namespace gds {

namespace {

// Keeps the counts of a run and turns them into its closing summary, once as text and once as
// JSON. Count adds a single result and Add merges one tally into another; attempts and yield are
// worked out from the counts when a summary is written, so they cannot fall out of step with them.
// A tally without attempts has no yield: it reads "no chips" in text and null in JSON.
nlohmann::json TallyJson(const Tally& tally) {
  nlohmann::json results = nlohmann::json::object();
  if (tally.passed > 0) results["passed"] = tally.passed;
  for (const auto& [outcome, count] : tally.failed) results[LogResultName(outcome)] = count;
  const int attempts = tally.Attempts();
  return {{"passed", tally.passed},
          {"failed", tally.Failed()},
          {"attempts", attempts},
          {"yield", attempts > 0 ? nlohmann::json(static_cast<double>(tally.passed) / attempts) : nlohmann::json()},
          {"results", results}};
}

}  // namespace

// A result that is neither Passed nor accepted by IsOutcome changes nothing, so it lowers no
// yield.
void Tally::Count(LogResult outcome) {
  if (outcome == LogResult::Passed) {
    ++passed;
  } else if (IsOutcome(outcome)) {
    ++failed[outcome];
  }
}

int Tally::Failed() const {
  int count = 0;
  for (const auto& [outcome, n] : failed) count += n;
  return count;
}

void Tally::Add(const Tally& other) {
  passed += other.passed;
  for (const auto& [outcome, n] : other.failed) failed[outcome] += n;
}

std::string TallyText(const Tally& tally) {
  const int attempts = tally.Attempts();
  if (attempts == 0) return "no chips";
  char yield[32];
  // The 100.0 makes the division one of doubles: 12 passed of 13 gives 92.307..., printed as
  // "92.3%".
  std::snprintf(yield, sizeof yield, "%.1f%%", 100.0 * tally.passed / attempts);
  std::string text = "passed " + std::to_string(tally.passed) + ", failed " + std::to_string(tally.Failed());
  std::string kinds;
  for (const auto& [outcome, n] : tally.failed) {
    kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + LogResultName(outcome);
  }
  if (!kinds.empty()) text += " (" + kinds + ")";
  return text + ", yield " + yield;
}

std::string SummaryText(const RunTotals& totals) {
  std::string text;
  for (const StationTotals& station : totals.stations) {
    text += "  " + station.station + ": " + TallyText(station.tally);
    if (!station.stopped.empty()) text += "; stopped: " + station.stopped;
    text += "\n";
  }
  text += "In all: " + TallyText(totals.all) + ".\n";
  if (!totals.stopped.empty()) text += "Stopped by " + totals.stopped + ".\n";
  return text;
}

nlohmann::json SummaryJson(const RunTotals& totals) {
  nlohmann::json stations = nlohmann::json::array();
  for (const StationTotals& station : totals.stations) {
    nlohmann::json one = TallyJson(station.tally);
    one["station"] = station.station;
    // Empty text becomes null, so the key is there for every station.
    one["adapter"] = station.adapter.empty() ? nlohmann::json() : nlohmann::json(station.adapter);
    one["stopped"] = station.stopped.empty() ? nlohmann::json() : nlohmann::json(station.stopped);
    stations.push_back(one);
  }
  // The run's counts come from totals.all as the caller filled it; they are not summed from the
  // stations here.
  nlohmann::json summary = TallyJson(totals.all);
  summary["stations"] = stations;
  summary["stopped"] = totals.stopped.empty() ? nlohmann::json() : nlohmann::json(totals.stopped);
  return summary;
}

}  // namespace gds
