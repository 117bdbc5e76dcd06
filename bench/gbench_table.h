// SPDX-License-Identifier: GPL-3.0-or-later
// A main for the Google Benchmark programs: runs them repeated (5 times by
// default, 0.1 s each), shows their aggregates as usual, then prints one table
// row per benchmark named in `rows`: the median of the repetitions' real
// time per iteration and their spread. Command-line flags of Google
// Benchmark still work and override the defaults.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "figures.h"

namespace gds::bench {

struct TableRow {
  std::string benchmark;  // the benchmark's name as Google Benchmark prints it
  std::string what;       // the row's text in the table
  std::string goal;       // "—" when there is none
  double goal_us = 0;     // > 0: the median must not exceed it
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  // Keeps every repetition; of repeated benchmarks shows only the aggregates.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_us_[run.run_name.str()].push_back(run.GetAdjustedRealTime() * ToMicroseconds(run.time_unit));
      }
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
    }
    if (!shown.empty()) benchmark::ConsoleReporter::ReportRuns(shown);
  }

  const std::map<std::string, std::vector<double>>& TimesUs() const { return times_us_; }

 private:
  static double ToMicroseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1;
      case benchmark::kMillisecond:
        return 1e3;
      case benchmark::kSecond:
        return 1e6;
    }
    return 1;
  }

  std::map<std::string, std::vector<double>> times_us_;
};

inline std::string Microseconds(double us) {
  return us >= 1000 ? Format("%.2f ms", us / 1000) : Format("%.1f µs", us);
}

inline int RunWithTable(const char* program, int argc, char** argv, const std::vector<TableRow>& rows) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string min_time = "--benchmark_min_time=0.1";
  // Ours go first, so that the caller's own flags, read later, win.
  args.insert(args.begin() + 1, {repetitions.data(), min_time.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const TableRow& row : rows) {
    const auto found = reporter.TimesUs().find(row.benchmark);
    if (found == reporter.TimesUs().end()) continue;
    const Summary s = Summarise(found->second);
    const std::string spread =
        Microseconds(s.min) + "–" + Microseconds(s.max) + " (" + std::to_string(s.count) + " repetitions)";
    const std::string result = row.goal_us > 0 ? Verdict(s.median <= row.goal_us) : "—";
    PrintRow(program, row.what, Microseconds(s.median), spread, row.goal, result);
  }
  return 0;
}

}  // namespace gds::bench
