// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/production_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/cli/json_line.h"

namespace gds {

namespace {

using Json = nlohmann::ordered_json;

// LogResult values index this table, so its order has to follow the enum. The words are also what
// the parser looks for: after a change here, logs written before could no longer be read.
constexpr const char* kResultNames[] = {"reserved",  "abandoned", "passed",     "verify_failed",
                                        "wrong_size", "reused_id", "cable_lost", "interrupted"};
// The fields every chip line has, in their order; the rest are extra.
constexpr const char* kChipFields[] = {"time",          "station",       "adapter", "lot",    "version", "design",
                                       "design_sha256", "image_sha256",  "id",      "result", "seconds"};
// Has to match what LogLine writes for a run: a field missing here would also turn up in `extra`
// when the line is read back.
constexpr const char* kRunFields[] = {"time", "run", "version", "design", "design_sha256", "lot"};

Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

std::string TextOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A key is judged by its kind of line: "station" is a fixed field of a chip line but would be an
// extra on a run line.
bool Known(const std::string& key, bool run) {
  for (const char* field : kChipFields) {
    if (!run && key == field) return true;
  }
  for (const char* field : kRunFields) {
    if (run && key == field) return true;
  }
  return false;
}

// One line, or why it is not one of ours.
Result<LogEntry> ParseLine(std::string_view text) {
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
  // turns into an ordinary failure.
  Json object = Json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return Result<LogEntry>::Failed("is not a JSON object");
  LogEntry entry;
  entry.line = std::string(text);
  entry.time = TextOf(object, "time");
  entry.version = TextOf(object, "version");
  entry.design = TextOf(object, "design");
  entry.design_sha256 = TextOf(object, "design_sha256");
  entry.lot = TextOf(object, "lot");
  // The mere presence of "run" makes it a run line; its value is checked only afterwards, so an
  // unknown one is refused and not taken for a chip line.
  const bool run = object.contains("run");
  if (run) {
    const std::string what = TextOf(object, "run");
    if (what != "started" && what != "ended") return Result<LogEntry>::Failed("has an unknown \"run\"");
    entry.kind = what == "started" ? LogEntry::Kind::RunStarted : LogEntry::Kind::RunEnded;
  } else {
    const std::optional<LogResult> result = LogResultNamed(TextOf(object, "result"));
    if (!result) return Result<LogEntry>::Failed("has no known \"result\"");
    entry.result = *result;
    entry.station = TextOf(object, "station");
    entry.adapter = TextOf(object, "adapter");
    entry.image_sha256 = TextOf(object, "image_sha256");
    const auto id = object.find("id");
    if (id != object.end() && id->is_string()) entry.id = id->get<std::string>();
    // A chip refused at sight, or whose cable went before its ID was read,
    // has none.
    if (*result != LogResult::WrongSize && *result != LogResult::CableLost && !entry.id) {
      return Result<LogEntry>::Failed("has no \"id\"");
    }
    const auto seconds = object.find("seconds");
    if (seconds != object.end() && seconds->is_number()) entry.seconds = seconds->get<double>();
  }
  // Fields not known here are kept and not dropped, so an entry read and written again through
  // LogLine still has them.
  for (auto& [key, value] : object.items()) {
    if (!Known(key, run)) entry.extra[key] = value;
  }
  return entry;
}

}  // namespace

const char* LogResultName(LogResult result) { return kResultNames[static_cast<int>(result)]; }

// The reverse of LogResultName over the same table. Only an exact match counts, and a missing
// "result", which arrives as an empty string, matches none.
std::optional<LogResult> LogResultNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kResultNames); ++i) {
    if (name == kResultNames[i]) return static_cast<LogResult>(i);
  }
  return std::nullopt;
}

// Reserved and abandoned lines tell of an ID's fate and not of a chip's result, so LogLine gives
// them no "seconds".
bool IsOutcome(LogResult result) { return result != LogResult::Reserved && result != LogResult::Abandoned; }

std::string LogTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the part below a second is kept: 1234567 ms since the epoch gives 567.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // Fills a buffer of the caller's own, where gmtime would share one between threads.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return text;
}

std::string LogLine(const LogEntry& entry) {
  Json object;
  object["time"] = entry.time;
  if (entry.kind != LogEntry::Kind::Chip) {
    object["run"] = entry.kind == LogEntry::Kind::RunStarted ? "started" : "ended";
    object["version"] = entry.version;
    object["design"] = entry.design;
    object["design_sha256"] = entry.design_sha256;
    object["lot"] = TextOrNull(entry.lot);
  } else {
    object["station"] = entry.station;
    object["adapter"] = TextOrNull(entry.adapter);
    object["lot"] = TextOrNull(entry.lot);
    object["version"] = entry.version;
    object["design"] = entry.design;
    object["design_sha256"] = entry.design_sha256;
    object["image_sha256"] = TextOrNull(entry.image_sha256);
    object["id"] = entry.id ? Json(*entry.id) : Json(nullptr);
    object["result"] = LogResultName(entry.result);
    // Rounded to milliseconds: 12.34567 is written as 12.346.
    if (IsOutcome(entry.result)) object["seconds"] = std::round(entry.seconds * 1000) / 1000;
  }
  // Extras come after the fixed fields in their own order. They are set by key, so an extra with a
  // fixed field's name would replace that field's value.
  for (const auto& [key, value] : entry.extra.items()) object[key] = value;
  return JsonLine(std::move(object));
}

// Lists each reservation in log order, whether or not its chip was ever finished; Open gives only
// the unfinished ones.
std::vector<std::string> LogRead::Reserved() const {
  std::vector<std::string> ids;
  for (const LogEntry& entry : entries) {
    if (entry.kind == LogEntry::Kind::Chip && entry.result == LogResult::Reserved && entry.id) ids.push_back(*entry.id);
  }
  return ids;
}

std::set<std::string> LogRead::Passed() const {
  std::set<std::string> ids;
  for (const LogEntry& entry : entries) {
    if (entry.kind == LogEntry::Kind::Chip && entry.result == LogResult::Passed && entry.id) ids.insert(*entry.id);
  }
  return ids;
}

// Replays the log: a reserved line opens an ID, and a later chip line with the same ID closes it.
// After A reserved, B reserved, A passed, only B is left. Abandoned lines close too, so an ID
// given up by one run is not given up again by the next. Lines without an ID close nothing.
std::vector<LogEntry> LogRead::Open() const {
  std::vector<LogEntry> open;
  for (const LogEntry& entry : entries) {
    if (entry.kind != LogEntry::Kind::Chip || !entry.id) continue;
    if (entry.result == LogResult::Reserved) {
      open.push_back(entry);
      continue;
    }
    // reused_id names an ID the chip held, not one reserved for it.
    if (entry.result == LogResult::ReusedId) continue;
    // Only the oldest match is removed, so each closing line answers for one reservation.
    for (size_t i = 0; i < open.size(); ++i) {
      if (open[i].id == entry.id) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  return open;
}

const LogEntry* LogRead::FirstRun() const {
  for (const LogEntry& entry : entries) {
    if (entry.kind == LogEntry::Kind::RunStarted) return &entry;
  }
  return nullptr;
}

// Only a last line without its newline is forgiven, as the mark of a write cut short. A whole line
// that does not parse fails the entire log, since skipping it could hide an ID that was already
// given.
Result<LogRead> ParseProductionLog(std::string_view text) {
  LogRead read;
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    ++number;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      read.torn_tail = true;  // a write cut short: the line never was
      break;
    }
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty()) {
      Result<LogEntry> entry = ParseLine(line);
      if (!entry.ok()) {
        return Result<LogRead>::Failed("line " + std::to_string(number) + " " + entry.error() +
                                       ": not a production log of gdsprog gang");
      }
      read.entries.push_back(std::move(*entry));
    }
    at = end + 1;
    // Moves only past a newline, so it is the length worth keeping: with 100 bytes of whole lines
    // and 20 of a torn one it stays at 100, where the writer cuts.
    read.whole_bytes = at;
  }
  return read;
}

namespace {

Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // Reads at an offset of its own and leaves the descriptor's position alone. A read broken off
    // by a signal is tried again at the same place.
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result<std::string>::Failed(path + ": " + std::strerror(errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
}

}  // namespace

Result<LogRead> ReadProductionLog(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular file check
  // below then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A log that does not exist yet reads as an empty one and is no failure.
  if (fd < 0 && errno == ENOENT) return LogRead{};
  if (fd < 0) return Result<LogRead>::Failed(path + ": " + std::strerror(errno));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Result<LogRead>::Failed(path + ": is not a regular file");
  }
  // No lock is taken here, so a log can be read while a run writes to it. A line then only half
  // there is reported as a torn tail, and the file is left as it is.
  Result<std::string> text = ReadAll(fd, path);
  close(fd);
  if (!text.ok()) return text.status();
  Result<LogRead> read = ParseProductionLog(*text);
  if (!read.ok()) return Result<LogRead>::Failed(path + ": " + read.error());
  return read;
}

Result<std::unique_ptr<LogWriter>> LogWriter::Open(const std::string& path, LogRead& read, LogCalls calls) {
  using Opened = Result<std::unique_ptr<LogWriter>>;
  // Creates a missing file but never empties an existing one, as its lines are the memory of which
  // IDs were given.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return Opened::Failed(path + ": " + std::strerror(errno));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Opened::Failed(path + ": is not a regular file");
  }
  // Locked before the reading, so no other run of this command can append between the history read
  // here and the first line written. The lock does not wait: a second run is refused at once.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as close may change errno.
    const int error = errno;
    close(fd);
    return Opened::Failed(path + ": " + (error == EWOULDBLOCK ? std::string("in use by another run of gdsprog gang")
                                                             : std::strerror(error)));
  }
  Result<std::string> text = ReadAll(fd, path);
  if (!text.ok()) {
    close(fd);
    return text.status();
  }
  Result<LogRead> parsed = ParseProductionLog(*text);
  if (!parsed.ok()) {
    close(fd);
    return Opened::Failed(path + ": " + parsed.error());
  }
  read = std::move(*parsed);
  // What a crash or a full disk left of a line is no line: cut it off, so
  // that the next one starts on a line of its own.
  if (read.torn_tail && ftruncate(fd, static_cast<off_t>(read.whole_bytes)) != 0) {
    const int error = errno;
    close(fd);
    return Opened::Failed(path + ": its torn last line cannot be cut off: " + std::strerror(error));
  }
  // From here the writer owns the descriptor; the failures above had to close it themselves. Its
  // size starts at the end of the last whole line, which is where the first Append goes.
  return std::unique_ptr<LogWriter>(new LogWriter(path, fd, static_cast<off_t>(read.whole_bytes), std::move(calls)));
}

LogWriter::LogWriter(std::string path, int fd, off_t size, LogCalls calls)
    : path_(std::move(path)), fd_(fd), size_(size), calls_(std::move(calls)) {
  // Calls left empty get the system's own; a caller can put others in their place, for instance to
  // provoke a full disk.
  if (!calls_.write) calls_.write = [](int to, const void* data, size_t length) { return write(to, data, length); };
  if (!calls_.sync) calls_.sync = [](int to) { return fdatasync(to); };
}

LogWriter::~LogWriter() {
  // Closing the descriptor also gives up the lock taken in Open.
  if (fd_ >= 0) close(fd_);
}

std::string LogWriter::Failure() const {
  // `failure_` is set by whichever thread's Append failed, so it is read under the same mutex.
  const std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// A line counts only when it is written in full and synced, and the lock covers all of it, so
// lines from several stations do not mix.
Status LogWriter::Append(const LogEntry& entry) {
  const std::string line = LogLine(entry) + "\n";
  const std::lock_guard<std::mutex> lock(mutex_);
  // The first failure is final: later calls give the same answer without touching the file, so no
  // line can follow one that was lost.
  if (!failure_.empty()) return Status::Failed(failure_);
  size_t done = 0;
  int error = 0;
  while (done < line.size()) {
    // The place is worked out from `size_` on each turn, not taken from the descriptor's position.
    // After a short write of 100 bytes out of 300, the other 200 go to `size_` + 100.
    if (lseek(fd_, size_ + static_cast<off_t>(done), SEEK_SET) < 0) {
      error = errno;
      break;
    }
    const ssize_t wrote = calls_.write(fd_, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno; it is treated as a full disk, as trying on could
    // loop forever.
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  // Synced before the caller goes on: a reserved ID has to be in the log before its chip is
  // touched, or a crash could let it be given again.
  if (error == 0 && calls_.sync(fd_) != 0) error = errno;
  if (error != 0) {
    // Whatever part of the line got there is cut off again: the log ends
    // with its last whole line, and says nothing that did not happen.
    if (ftruncate(fd_, size_) == 0) fdatasync(fd_);
    failure_ = path_ + ": cannot be written: " + std::strerror(error);
    return Status::Failed(failure_);
  }
  // Moves only after a successful sync, so until then it marks the end of the last whole line, the
  // length to which a failed append is cut back.
  size_ += static_cast<off_t>(line.size());
  return Status{};
}

}  // namespace gds
