// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/progress.h"

#include <cstdio>

#include "core/fusemap.h"

namespace gds {

namespace {

// Tracks one operation at a time on the error stream: Begin closes a bar still open and restarts
// the clock, Rows reports the count reached, and End finishes the line. In the bar style open_
// links the three, since Rows and End do nothing until Begin has set it.
constexpr int kBarCells = kFuseRows;  // one mark per row
constexpr int kRowsPerLine = 4;       // plain lines: one every fourth row

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

}  // namespace

void Progress::Begin(const std::string& label, bool counts_rows) {
  End();
  label_ = label;
  counts_rows_ = counts_rows;
  start_us_ = time_.NowUs();
  switch (style_) {
    case ProgressStyle::Quiet:
      return;
    case ProgressStyle::Lines:
      err_ << label_ << "\n" << std::flush;
      return;
    case ProgressStyle::Bar:
      open_ = true;
      // open_ is already true here, otherwise Rows(0) would return without drawing the empty bar.
      if (counts_rows_) {
        Rows(0);
      } else {
        err_ << label_ << std::flush;
      }
      return;
  }
}

std::string Progress::Figures(int rows_done) const {
  const double elapsed_s = static_cast<double>(time_.NowUs() - start_us_) / 1e6;
  std::string text = std::to_string(rows_done) + "/" + std::to_string(kFuseRows) + " rows, " + Seconds(elapsed_s) +
                     " elapsed";
  // The rows so far tell the pace: every row of an operation takes the
  // same waits.
  if (rows_done > 0 && rows_done < kFuseRows) {
    // The average so far is projected onto the rows left: 4 of 16 rows in 2.0 s gives 2.0 / 4 * 12
    // = 6.0 s. Zero rows would divide by zero.
    text += ", " + Seconds(elapsed_s / rows_done * (kFuseRows - rows_done)) + " remaining";
  }
  return text;
}

void Progress::Rows(int rows_done) {
  if (!counts_rows_) return;
  switch (style_) {
    case ProgressStyle::Quiet:
      return;
    case ProgressStyle::Lines:
      if (rows_done > 0 && rows_done % kRowsPerLine == 0) err_ << "  " << Figures(rows_done) << "\n" << std::flush;
      return;
    case ProgressStyle::Bar: {
      if (!open_) return;
      // rows_done must lie in 0..kFuseRows, as a negative count turns into a huge size_t.
      std::string bar = label_ + " [" + std::string(static_cast<size_t>(rows_done), '#') +
                        std::string(static_cast<size_t>(kBarCells - rows_done), '.') + "] " + Figures(rows_done);
      // Measured before padding, so bar_width_ counts text without blanks.
      const size_t width = bar.size();
      // Blanks cover the end of a longer bar drawn before.
      if (width < bar_width_) bar += std::string(bar_width_ - width, ' ');
      bar_width_ = width;
      err_ << "\r" << bar << std::flush;
      return;
    }
  }
}

void Progress::End() {
  if (!open_) return;
  open_ = false;
  bar_width_ = 0;
  err_ << "\n" << std::flush;
}

}  // namespace gds
