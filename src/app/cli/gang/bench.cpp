// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/bench.h"

#include <algorithm>
#include <chrono>

#include "os/text.h"

namespace gds {

namespace {

// A terminal's control sequences: up a line, and clear the line.
constexpr const char* kUp = "\x1b[A";
// Clearing a line leaves the cursor's column alone, hence the carriage return first.
constexpr const char* kClear = "\r\x1b[2K";

}  // namespace

// Pads the names to one width so that the statuses line up. The width is measured before
// ShownSafely, which may lengthen a name; the comparison keeps the subtraction from wrapping.
Board::Board(std::ostream& err, Style style, std::vector<std::string> names)
    : err_(err), style_(style), names_(std::move(names)), status_(names_.size()) {
  size_t width = 0;
  for (const std::string& name : names_) width = std::max(width, name.size());
  for (std::string& name : names_) {
    name = ShownSafely(name);
    name += std::string(width > name.size() ? width - name.size() : 0, ' ');
  }
}

void Board::Set(size_t station, const std::string& status) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // An unchanged status leaves dirty_ alone, which spares Redraw a drawing.
  if (status_[station] == status) return;
  status_[station] = status;
  dirty_ = true;
}

void Board::Event(size_t station, const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (style_ == Style::Terminal) {
    status_[station] = text;
    dirty_ = true;
  } else if (style_ == Style::Lines) {
    err_ << names_[station] << "  " << ShownSafely(text) << "\n" << std::flush;
  }
}

void Board::Note(const std::string& text, bool always) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (style_ == Style::Quiet && !always) return;
  if (style_ == Style::Terminal && drawn_) {
    // With three stations, goes up three lines and writes the note over the first; DrawLocked then
    // draws all three below it, without going up again since drawn_ is false.
    for (size_t i = 0; i < names_.size(); ++i) err_ << kUp;
    err_ << kClear;
    drawn_ = false;
  }
  err_ << "gdsprog: " << ShownSafely(text) << "\n";
  if (style_ == Style::Terminal) DrawLocked();
  err_ << std::flush;
}

// The caller holds mutex_ and flushes afterwards. The cursor ends below the last line, where the
// next drawing expects it.
void Board::DrawLocked() {
  if (drawn_) {
    for (size_t i = 0; i < names_.size(); ++i) err_ << kUp;
  }
  for (size_t i = 0; i < names_.size(); ++i) err_ << kClear << names_[i] << "  " << ShownSafely(status_[i]) << "\n";
  drawn_ = true;
  dirty_ = false;
}

void Board::Redraw() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (style_ != Style::Terminal || (!dirty_ && drawn_)) return;
  DrawLocked();
  err_ << std::flush;
}

void Board::Finish() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (style_ != Style::Terminal) return;
  DrawLocked();
  err_ << std::flush;
}

bool Bench::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returns at once when already stopping; a spurious wake-up does not shorten the wait.
  return !changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void Bench::Stop(const std::string& reason) {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // The first stop settles the reason, even when it gave none.
    if (!stopping && !reason.empty()) stop_reason = reason;
    stopping = true;
  }
  changed.notify_all();
}

}  // namespace gds
