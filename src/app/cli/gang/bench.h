// SPDX-License-Identifier: GPL-3.0-or-later
// What the stations of one bench share while they run: the plan (the
// design and the limits), the log, the source of IDs, the counts that
// --count watches, the requests to stop, and the board that shows each
// station, each guarded here so that the stations' threads can share it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/gang/id_source.h"
#include "app/cli/gang/production_log.h"
#include "core/design.h"

namespace gds {

struct GangPlan {
  Design design;
  std::string design_name;  // the file's name, for the log
  std::string design_sha256;
  std::string version;
  std::string lot;
  int count = 0;         // passes after which the run ends; 0: no end
  int max_failures = 0;  // failures in a row after which a station stops; 0: none
  bool realtime = true;  // ask real-time scheduling for the stations that wait on the wire
  int verbose = 0;
};

// The stations' lines. On a terminal one line per station, rewritten in
// place; elsewhere a plain line for each thing that happens; nothing with
// -q but what must be said.
class Board {
 public:
  enum class Style : uint8_t { Terminal, Lines, Quiet };
  Board(std::ostream& err, Style style, std::vector<std::string> names);

  // A station's line now ("waiting for a chip", "programming 0013: row 7 of 16").
  void Set(size_t station, const std::string& status);
  // Something that happened at a station: its line on a terminal, a plain
  // line elsewhere.
  void Event(size_t station, const std::string& text);
  // A line of its own above the stations' (a cable's warning, -v), shown
  // even with -q when `always`.
  void Note(const std::string& text, bool always = false);
  // Draws what changed since the last time (a terminal's lines).
  void Redraw();
  // The last drawing, left on the screen.
  void Finish();

 private:
  void DrawLocked();

  std::ostream& err_;
  Style style_;
  std::vector<std::string> names_;
  std::vector<std::string> status_;
  std::mutex mutex_;
  bool dirty_ = false;
  bool drawn_ = false;  // the stations' lines are on the screen, below the cursor's line
};

struct Bench {
  Bench(const GangPlan& the_plan, LogWriter& the_log, IdSource& the_ids, Board& the_board)
      : plan(the_plan), log(the_log), ids(the_ids), board(the_board) {}

  const GangPlan& plan;
  LogWriter& log;
  IdSource& ids;
  Board& board;

  std::mutex ids_mutex;  // one call at a time into `ids`
  std::mutex mutex;      // guards what follows
  std::condition_variable changed;
  int passes = 0;        // in this run
  int in_progress = 0;   // chips with an ID, not done yet
  bool stopping = false;  // no station starts another chip
  std::string stop_reason;   // why, when the run stops by itself (the counter's end)
  bool log_failed = false;
  bool ids_failed = false;
  // Stop after the row in hand (a second signal); read by the stations'
  // chip operations at every row.
  std::atomic<bool> halt{false};

  // Waits `ms` without spinning, or until the run stops; false when it does.
  bool Sleep(uint32_t ms);
  // Stops every station before its next chip.
  void Stop(const std::string& reason = {});
};

}  // namespace gds
