// SPDX-License-Identifier: GPL-3.0-or-later
// How gdsprog shows a chip operation going on, on the error stream: a bar
// redrawn in place on a terminal (rows done of 16, elapsed, remaining),
// plain lines otherwise, nothing with -q.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "os/timebase.h"

namespace gds {

enum class ProgressStyle : uint8_t { Bar, Lines, Quiet };

class Progress {
 public:
  Progress(std::ostream& err, Timebase& time, ProgressStyle style) : err_(err), time_(time), style_(style) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { End(); }

  // A new operation, named as the editor's busy message names it; one that
  // goes row by row shows its rows.
  void Begin(const std::string& label, bool counts_rows = true);
  // After each row, with the rows done so far.
  void Rows(int rows_done);
  // The operation is over: the bar's line is finished.
  void End();

 private:
  std::string Figures(int rows_done) const;

  std::ostream& err_;
  Timebase& time_;
  ProgressStyle style_;
  std::string label_;
  uint64_t start_us_ = 0;
  bool counts_rows_ = true;
  bool open_ = false;       // a bar is on the line
  size_t bar_width_ = 0;    // what the last bar printed, to blank a longer one
};

}  // namespace gds
