// SPDX-License-Identifier: GPL-3.0-or-later
// The counter and the list: their memory is the log.
#include <algorithm>
#include <array>
#include <map>

#include "app/cli/gang/id_source.h"
#include "os/files.h"

namespace gds {

namespace {

using Json = nlohmann::ordered_json;

// The largest list file taken: 100 000 IDs and their comments.
constexpr size_t kMostListBytes = 4 << 20;

// The first run's "ids", or null for a log without one.
const Json* FirstIds(const LogRead& log) {
  // The pointer that comes back reaches into `log` and is good only as long as that log is. A
  // missing field and one that is not an object both count as none.
  const LogEntry* first = log.FirstRun();
  if (first == nullptr) return nullptr;
  const auto ids = first->extra.find("ids");
  return ids != first->extra.end() && ids->is_object() ? &*ids : nullptr;
}

// A missing key and a value of another type both give an empty string, so a damaged field shows up
// as a mismatch in Begin and not as an exception.
std::string TextOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The counter's text as a user gives it: START:STEP, the step without the
// zeros in front.
std::string CounterText(const SerialCounter& counter) {
  std::string step = SerialText(counter.step, counter.form);
  // The min keeps the last digit: "0010" becomes "10", while "0000", where the search finds
  // nothing, becomes "0".
  step.erase(0, std::min(step.find_first_not_of('0'), step.size() - 1));
  return SerialText(counter.start, counter.form) + ":" + step;
}

// Keeps only the next value in memory, and Begin works it out again from the log's reserved lines.
// An empty `next_` means that the range is used up.
class CounterIds : public IdSource {
 public:
  explicit CounterIds(const SerialCounter& counter) : counter_(counter), next_(counter.start) {}

  Json RunFields() const override {
    return {{"source", "counter"}, {"serial", CounterText(counter_)}, {"serial_form", SerialFormName(counter_.form)}};
  }

  std::optional<IdRefusal> Begin(const LogRead& log, const RunFacts&) override {
    const std::string ours = "--serial " + CounterText(counter_) + " --serial-form " + SerialFormName(counter_.form);
    // A log without a usable "ids" skips this comparison, but its reserved IDs are still held
    // against the counter below.
    if (const Json* ids = FirstIds(log)) {
      const std::string source = TextOf(*ids, "source");
      if (source != "counter") {
        return IdRefusal{1, "the log was begun with IDs from " + (source.empty() ? "elsewhere" : "a " + source) +
                                ", not a counter: give the same source to go on with it, or start a new log"};
      }
      const std::optional<SerialForm> form = SerialFormNamed(TextOf(*ids, "serial_form"));
      const SerialCounterRead read =
          form ? ParseSerialCounter(TextOf(*ids, "serial"), *form) : SerialCounterRead{{}, "no form"};
      // Both sides are compared as parsed counters and not as text, so what counts is the counter
      // itself, not how it was written.
      if (!read.ok() || !(read.counter == counter_)) {
        return IdRefusal{1, "the log was begun with --serial " + TextOf(*ids, "serial") + " --serial-form " +
                                TextOf(*ids, "serial_form") + ", not " + ours +
                                ": give the same counter to go on with it, or start a new log"};
      }
    }
    std::optional<uint32_t> highest;
    for (const std::string& id : log.Reserved()) {
      // An ID the counter could not have given means that the log's IDs and this counter do not
      // belong together, and going on could give an ID twice.
      const std::optional<uint32_t> value = SerialValue(id, counter_.form);
      if (!value || !SerialOnCounter(counter_, *value)) {
        return IdRefusal{1, "the log reserved ID " + id + ", which " + ours + " does not give: start a new log"};
      }
      // The maximum counts, not the last line. With START 1 and STEP 1, a log that reserved 5 and
      // then 3 goes on with 6.
      highest = std::max(highest.value_or(0), *value);
    }
    // Reserved IDs count whatever became of their chips, so one spent on a failed chip is not
    // given again. When the highest was the counter's last, `next_` ends up empty and the first
    // Claim says so.
    next_ = highest ? SerialAfter(counter_, *highest) : std::optional<uint32_t>(counter_.start);
    passes_.Begin(log);
    return std::nullopt;
  }

  Result<bool> PassedBefore(const std::string& id) override { return passes_.Holds(id); }

  IdClaim Claim(const std::string&) override {
    if (!next_) {
      return {IdClaim::Kind::Exhausted, {},
              "the counter has come to the end of its range (" +
                  SerialText(SerialRange(counter_.form) - 1, counter_.form) + "); no ID is left"};
    }
    IdClaim claim{IdClaim::Kind::Given, SerialText(*next_, counter_.form), {}};
    // Moves on at the claim and not at the outcome, so two stations cannot be given the same ID
    // while the first chip is still in work.
    next_ = SerialAfter(counter_, *next_);
    return claim;
  }

  // Adds this run's passes to those read from the log, so a chip that passed earlier in the same
  // run is recognised too.
  void Settle(const LogEntry& outcome) override { passes_.Settle(outcome); }
  void End(const RunTotals&) override {}

 private:
  SerialCounter counter_;
  std::optional<uint32_t> next_;
  LoggedPasses passes_;
};

// Gives the list's IDs in file order. `next_` is an index into `ids_`, and `position_` is the
// reverse lookup that Begin uses to find its place again.
class ListIds : public IdSource {
 public:
  ListIds(std::string path, std::vector<std::string> ids) : path_(std::move(path)), ids_(std::move(ids)) {
    for (size_t i = 0; i < ids_.size(); ++i) position_[ids_[i]] = i;
  }

  Json RunFields() const override { return {{"source", "list"}, {"serial_list", path_}}; }

  std::optional<IdRefusal> Begin(const LogRead& log, const RunFacts&) override {
    // The list's path is in the log but is not compared: a renamed or extended file will do, as
    // long as it holds each ID the log reserved.
    if (const Json* ids = FirstIds(log); ids != nullptr && TextOf(*ids, "source") != "list") {
      return IdRefusal{1, "the log was begun with IDs from a counter, not a list: give the same source to go on "
                          "with it, or start a new log"};
    }
    for (const std::string& id : log.Reserved()) {
      const auto at = position_.find(id);
      if (at == position_.end()) {
        return IdRefusal{1, "the log reserved ID " + id + ", which " + path_ + " does not hold: start a new log"};
      }
      // Goes on after the furthest reserved place: with places 0 and 2 reserved, `next_` becomes
      // 3, and place 1 is passed over.
      next_ = std::max(next_, at->second + 1);
    }
    passes_.Begin(log);
    return std::nullopt;
  }

  Result<bool> PassedBefore(const std::string& id) override { return passes_.Holds(id); }

  IdClaim Claim(const std::string&) override {
    if (next_ >= ids_.size()) {
      return {IdClaim::Kind::Exhausted, {}, "every ID of " + path_ + " has been given; no ID is left"};
    }
    return {IdClaim::Kind::Given, ids_[next_++], {}};
  }

  void Settle(const LogEntry& outcome) override { passes_.Settle(outcome); }
  void End(const RunTotals&) override {}

 private:
  std::string path_;
  std::vector<std::string> ids_;
  std::map<std::string, size_t> position_;
  size_t next_ = 0;
  LoggedPasses passes_;
};

}  // namespace

std::unique_ptr<IdSource> MakeCounterIds(const SerialCounter& counter) {
  return std::make_unique<CounterIds>(counter);
}

std::unique_ptr<IdSource> MakeListIds(const std::string& path, std::vector<std::string> ids) {
  return std::make_unique<ListIds>(path, std::move(ids));
}

Result<std::vector<std::string>> ReadSerialList(const std::string& path) {
  using Read = Result<std::vector<std::string>>;
  // One byte more than the limit, so that a file of exactly the limit can be told from a longer
  // one.
  std::vector<uint8_t> bytes(kMostListBytes + 1);
  size_t got = 0;
  std::string reason;
  if (ReadFilePrefix(path, bytes, got, &reason) != ReadResult::Read) {
    return Read::Failed(path + ": " + (reason.empty() ? "cannot be read" : reason));
  }
  if (got > kMostListBytes) return Read::Failed(path + ": is too long for a list of IDs");
  const std::string text(reinterpret_cast<const char*>(bytes.data()), got);
  std::vector<std::string> ids;
  std::map<std::string, int> seen;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    ++number;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without a newline at the end, `end` is the text's size and `at` goes one past it, which ends
    // the loop. Blank and comment lines are counted too, so the numbers in messages match the
    // file.
    at = end + 1;
    // Files with CRLF line ends are taken as well; otherwise the '\r' would make each ID five
    // characters long.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!IsIdText(line)) {
      return Read::Failed(path + ":" + std::to_string(number) + ": an ID is four printable ASCII characters");
    }
    // A repeated ID would go to two chips, so the whole list is refused, naming both lines.
    if (const auto was = seen.find(line); was != seen.end()) {
      return Read::Failed(path + ":" + std::to_string(number) + ": ID " + line + " is on line " +
                          std::to_string(was->second) + " already");
    }
    seen[line] = number;
    ids.push_back(line);
  }
  if (ids.empty()) return Read::Failed(path + ": holds no ID");
  return ids;
}

}  // namespace gds
