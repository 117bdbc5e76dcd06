// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's production log (gdsprog gang --log FILE): one JSON object a
// line, appended by one writer and synced to disk line by line, so that
// what a line says has happened is on disk before the bench goes on.
//
// A chip line has "result": "reserved" when a station has its ID and is
// about to touch it, then one of the outcomes (passed, verify_failed,
// wrong_size, reused_id, cable_lost, interrupted) when it is done, or
// "abandoned" written by the next run for a reserved ID with no outcome (a
// run killed in between). A run line ("run": "started" or "ended") opens
// and closes each run. docs/gang.md lists every field.
//
// The reader is for anyone who needs what a log holds (the bench itself at
// a restart, a tool that copies the record elsewhere). It ignores a last
// line without its newline (a write cut short by a crash or a full disk);
// any other line that is not one of ours makes the log unreadable.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"

namespace gds {

enum class LogResult : uint8_t { Reserved, Abandoned, Passed, VerifyFailed, WrongSize, ReusedId, CableLost, Interrupted };
const char* LogResultName(LogResult result);  // "reserved", "verify_failed", ...
std::optional<LogResult> LogResultNamed(std::string_view name);
// An outcome of a chip, as opposed to a reservation or its abandonment.
bool IsOutcome(LogResult result);

struct LogEntry {
  enum class Kind : uint8_t { Chip, RunStarted, RunEnded };
  Kind kind = Kind::Chip;
  std::string time;  // UTC, ISO 8601, e.g. "2027-01-03T17:42:36.123Z"
  // Chip lines (those of run lines too where they say them).
  std::string station;  // as given on the command line
  std::string adapter;  // the adapter's serial number, where it has one
  std::string lot;
  std::string version;  // gdsprog's
  std::string design;   // the design's file name
  std::string design_sha256;
  std::string image_sha256;  // of the 384 cells programmed; empty for a chip never programmed
  std::optional<std::string> id;  // none for a chip refused before it had one
  LogResult result = LogResult::Reserved;
  double seconds = 0;  // outcomes: from the first look at the chip to the outcome
  // What else the line says: for verify_failed "differences" (as gdsprog
  // verify --json lists them), for interrupted "step" and "row", for
  // wrong_size "chip", for cable_lost "step"; for run lines "ids" (the ID
  // source's own fields), "stations", and at the end "stopped" and the
  // totals.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();
  std::string line;  // the line as it is in the file, without its newline
};

// The line for `entry` (without its newline), its fields in the documented
// order. A text that is not UTF-8 goes out as in --json: U+FFFD for each
// bad byte and "NAME_bytes" with its bytes in hex.
std::string LogLine(const LogEntry& entry);
// Now, as the log writes its times.
std::string LogTimeNow();

struct LogRead {
  std::vector<LogEntry> entries;
  size_t whole_bytes = 0;  // the length up to the end of the last whole line
  bool torn_tail = false;  // the file ends in part of a line, which was ignored

  // What a run goes on from: every ID reserved (in order), those that were
  // recorded passed, and the reserved ones that have no outcome and were
  // not abandoned yet.
  std::vector<std::string> Reserved() const;
  std::set<std::string> Passed() const;
  std::vector<LogEntry> Open() const;
  // The first run's started line, which says where its IDs came from.
  const LogEntry* FirstRun() const;
};

// Parses a whole log; not ok (with the line's number) at a line that is
// not one of ours, but for the last one when it has no newline.
Result<LogRead> ParseProductionLog(std::string_view text);
// Reads the log at `path` (a missing file is an empty log). It takes no
// lock: a log that a run is writing may grow meanwhile, by whole lines.
Result<LogRead> ReadProductionLog(const std::string& path);

// The calls the writer makes, replaceable so that tests can make the disk
// fill up; empty members are the real ones.
struct LogCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> sync;
};

class LogWriter {
 public:
  // Opens `path` (made when missing) for appending and takes its lock,
  // refused when another run holds it; reads what it holds into `read`,
  // cutting off a torn last line.
  static Result<std::unique_ptr<LogWriter>> Open(const std::string& path, LogRead& read, LogCalls calls = {});
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Appends `entry` as one line and syncs it to disk, from any thread. A
  // write or sync that fails cuts the file back to its last whole line and
  // makes this and every later append fail, with the reason.
  Status Append(const LogEntry& entry);
  // Why the log can no longer be written; empty while it can.
  std::string Failure() const;
  const std::string& Path() const { return path_; }

 private:
  LogWriter(std::string path, int fd, off_t size, LogCalls calls);

  std::string path_;
  int fd_ = -1;
  off_t size_ = 0;  // the file's length: the end of its last whole line
  LogCalls calls_;
  mutable std::mutex mutex_;
  std::string failure_;
};

}  // namespace gds
