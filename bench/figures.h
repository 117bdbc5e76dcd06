// SPDX-License-Identifier: GPL-3.0-or-later
// What every benchmark program prints besides its own lines: rows of one
// table, "| what | median | spread | goal | result | program |", which
// tools/bench.sh gathers into the table of figures. Plus the little statistics they need.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace gds::bench {

struct Summary {
  size_t count = 0;
  double median = 0, p90 = 0, p99 = 0, min = 0, max = 0, mean = 0;
};

// Percentiles by the nearest rank: p90 of 10 values is the 9th smallest.
inline double Percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

inline Summary Summarise(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.count = values.size();
  const size_t mid = values.size() / 2;
  s.median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  s.p90 = Percentile(values, 90);
  s.p99 = Percentile(values, 99);
  s.min = values.front();
  s.max = values.back();
  double sum = 0;
  for (const double v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  return s;
}

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// "min–max of N runs", the spread shown beside a median of repeated runs.
inline std::string Range(const Summary& s, const char* format, const char* what = "runs") {
  return Format(format, s.min) + "–" + Format(format, s.max) + " (" + std::to_string(s.count) + " " + what + ")";
}

// ", wake-ups made 150 µs late" when the benchmark runs under the lateness
// preload (late_wake.cpp), for the rows' descriptions; else empty.
inline std::string MadeLate() {
  const char* late = std::getenv("BENCH_LATE_WAKE_US");
  const char* preload = std::getenv("LD_PRELOAD");
  if (late == nullptr || preload == nullptr || std::string(preload).find("late_wake") == std::string::npos) return "";
  const std::string text = late;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return ", wake-ups made " + text + " µs late";
  return ", one wake-up in " + text.substr(colon + 1) + " made " + text.substr(0, colon) + " µs late";
}

inline const char* Verdict(bool met) { return met ? "met" : "**MISSED**"; }

inline void PrintRow(const char* program, const std::string& what, const std::string& median,
                     const std::string& spread, const std::string& goal, const std::string& result) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", what.c_str(), median.c_str(), spread.c_str(), goal.c_str(),
              result.c_str(), program);
  std::fflush(stdout);
}

}  // namespace gds::bench
