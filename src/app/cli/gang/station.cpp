// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/station.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "app/cli/differences.h"
#include "app/cli/gang/chip_image.h"
#include "app/commands/device_texts.h"
#include "core/device.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "app/cli/scheduling.h"

namespace gds {

namespace {

// A station looks at its socket this often while it waits: a few times a
// second, so that a chip put in is seen at once, and asleep in between.
// Each look is an ID read, 45 waits of a millisecond that only sleep: on a
// virtual machine each wake-up costs some 10 to 20 us, so four waiting
// stations take about 1% of a core, where spinning would take 5%.
constexpr uint32_t kPollIntervalMs = 300;
constexpr int kIdRows[] = {kIdHighRow, kIdLowRow};

// Thrown out of a chip operation after a row, when a second signal asks
// every station to stop where the chip is in a known state.
struct Halted {
  const char* step;
  int rows_done;
};

enum class Look : uint8_t { Chip, Empty, NoCable };

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

class Loop {
 public:
  Loop(Bench& bench, StationRun& run)
      : bench_(bench), run_(run), station_(*run.station), size_(bench.plan.design.DeviceType) {
    link_.cable = station_.cable.get();
    link_.time = station_.time.get();
    run_.totals.station = station_.spec.text;
    run_.totals.adapter = station_.adapter;
  }

  void Run() {
    Schedule();
    while (!Stopping()) {
      Show("waiting for a chip");
      const std::optional<int16_t> found = WaitForChip();
      if (!found) break;
      if (!OneChip(*found)) break;
      if (Stopping()) break;
      Show(last_ + "; take the chip out");
      if (!WaitForRemoval()) break;
    }
    if (!run_.totals.stopped.empty()) {
      Show("stopped: " + run_.totals.stopped);
    } else if (run_.interrupted.empty()) {
      Show("stopped");
    }
  }

 private:
  bool Stopping() {
    const std::lock_guard<std::mutex> lock(bench_.mutex);
    return bench_.stopping;
  }
  void Show(const std::string& text) { bench_.board.Set(run_.index, text); }
  void Event(const std::string& text) { bench_.board.Event(run_.index, text); }
  void StopStation(const std::string& why) {
    run_.totals.stopped = why;
    Event("stopped: " + why);
  }

  // Real-time scheduling for a station that waits on the wire, where the
  // process may have it.
  void Schedule() {
    const std::string said = ScheduleWaits(bench_.plan.realtime, station_.wire_waits);
    // -v, as for one cable: said with -q too, which only quiets the progress.
    if (bench_.plan.verbose < 1) return;
    bench_.board.Note(station_.spec.text + ": opened " + station_.cable->Describe(), true);
    if (const std::string measured = station_.cable->Measured(); !measured.empty()) {
      bench_.board.Note(station_.spec.text + ": " + measured, true);
    }
    bench_.board.Note(station_.spec.text + ": " + said, true);
  }

  // One look at the socket, a turn at the cable of its own. Its waits
  // only sleep: they are minimums, and a station that waits for a chip
  // must cost no CPU to speak of.
  Look Poll(int16_t& chip_type) {
    struct Coarse {
      IspLink& link;
      Timebase* precise;
      ~Coarse() { link.time = precise; }
    } const restore{link_, link_.time};
    if (station_.poll_time) link_.time = station_.poll_time.get();
    const CableTurn turn(*station_.cable, size_);
    if (!ProbeCable(link_) || station_.cable->Lost()) return Look::NoCable;
    chip_type = ReadChipType(link_);
    if (station_.cable->Lost()) return Look::NoCable;
    return chip_type != 0 ? Look::Chip : Look::Empty;
  }

  void CableGone() {
    run_.cable_lost = true;
    StopStation("the cable was lost");
  }

  std::optional<int16_t> WaitForChip() {
    for (;;) {
      int16_t chip_type = 0;
      const Look look = Poll(chip_type);
      if (look == Look::NoCable) {
        CableGone();
        return std::nullopt;
      }
      if (look == Look::Chip) return chip_type;
      if (!bench_.Sleep(kPollIntervalMs)) return std::nullopt;
    }
  }

  bool WaitForRemoval() {
    int empty = 0;
    while (empty < kChipGoneAfterEmptyReads) {
      if (!bench_.Sleep(kPollIntervalMs)) return false;
      int16_t chip_type = 0;
      const Look look = Poll(chip_type);
      if (look == Look::NoCable) {
        CableGone();
        return false;
      }
      empty = look == Look::Empty ? empty + 1 : 0;
    }
    return true;
  }

  ChipProgress Rows(const std::string& doing, const char* step, int total, int& rows) {
    return [this, doing, step, total, &rows](int done) {
      rows = done;
      Show(doing + ": row " + std::to_string(done) + " of " + std::to_string(total));
      if (bench_.halt) throw Halted{step, done};
    };
  }

  LogEntry Entry(LogResult result, const std::optional<std::string>& id) const {
    LogEntry entry;
    entry.station = station_.spec.text;
    entry.adapter = station_.adapter;
    entry.lot = bench_.plan.lot;
    entry.version = bench_.plan.version;
    entry.design = bench_.plan.design_name;
    entry.design_sha256 = bench_.plan.design_sha256;
    entry.id = id;
    entry.result = result;
    return entry;
  }

  // The outcome of the chip in hand, into the log and the counts. False
  // when the station stops after it.
  bool Outcome(LogEntry entry, bool reserved, const std::string& said) {
    entry.time = LogTimeNow();
    entry.seconds = static_cast<double>(station_.time->NowUs() - start_us_) / 1e6;
    const Status logged = bench_.log.Append(entry);
    if (logged.ok()) {
      const std::lock_guard<std::mutex> lock(bench_.ids_mutex);
      bench_.ids.Settle(entry);
    }
    const LogResult result = entry.result;
    run_.totals.tally.Count(result);
    run_.failed = run_.failed || result == LogResult::VerifyFailed || result == LogResult::ReusedId;
    run_.wrong_size = run_.wrong_size || result == LogResult::WrongSize;
    run_.cable_lost = run_.cable_lost || result == LogResult::CableLost;
    {
      const std::lock_guard<std::mutex> lock(bench_.mutex);
      if (reserved) --bench_.in_progress;
      if (result == LogResult::Passed) {
        ++bench_.passes;
        if (bench_.plan.count > 0 && bench_.passes >= bench_.plan.count) bench_.stopping = true;
      }
    }
    bench_.changed.notify_all();
    last_ = said;
    Event(said + ", " + Seconds(entry.seconds));
    if (!logged.ok()) {
      const std::lock_guard<std::mutex> lock(bench_.mutex);
      bench_.log_failed = true;
    }
    if (!logged.ok()) {
      bench_.Stop();
      StopStation(logged.error());
      return false;
    }
    if (result == LogResult::CableLost) {
      StopStation("the cable was lost");
      return false;
    }
    const bool counts = result == LogResult::VerifyFailed || result == LogResult::WrongSize;
    failures_in_a_row_ = result == LogResult::Passed ? 0 : failures_in_a_row_ + (counts ? 1 : 0);
    if (bench_.plan.max_failures > 0 && failures_in_a_row_ >= bench_.plan.max_failures) {
      StopStation(failures_in_a_row_ == 1 ? std::string("its chip failed (--max-failures 1)")
                                          : std::to_string(failures_in_a_row_) + " chips in a row failed");
      return false;
    }
    return true;
  }

  bool WrongSize(int16_t chip_type) {
    LogEntry entry = Entry(LogResult::WrongSize, std::nullopt);
    entry.extra["chip"] = ChipNameOf(chip_type);
    return Outcome(entry, false, "wrong size: an " + ChipNameOf(chip_type) + ", not an " + ChipNameOf(size_));
  }

  // Waits while the passes and the chips in hand reach --count; takes the
  // chip in hand when it may. False when the run stops meanwhile.
  bool MayStart() {
    std::unique_lock<std::mutex> lock(bench_.mutex);
    bench_.changed.wait(lock, [this] {
      return bench_.stopping || bench_.plan.count == 0 || bench_.passes + bench_.in_progress < bench_.plan.count;
    });
    if (bench_.stopping) return false;
    ++bench_.in_progress;
    return true;
  }

  void GiveBack() {
    {
      const std::lock_guard<std::mutex> lock(bench_.mutex);
      --bench_.in_progress;
    }
    bench_.changed.notify_all();
  }

  std::optional<std::string> Claim() {
    IdClaim claim;
    {
      const std::lock_guard<std::mutex> lock(bench_.ids_mutex);
      claim = bench_.ids.Claim(station_.spec.text);
    }
    if (claim.kind == IdClaim::Kind::Given) return claim.id;
    GiveBack();
    if (claim.kind == IdClaim::Kind::Failed) {
      IdsFailed(claim.why);
    } else {
      bench_.Stop(claim.why);
      StopStation(claim.why);
    }
    return std::nullopt;
  }

  // The source of IDs cannot answer: the run stops (exit 2), this station
  // with the reason.
  void IdsFailed(const std::string& why) {
    {
      const std::lock_guard<std::mutex> lock(bench_.mutex);
      bench_.ids_failed = true;
    }
    bench_.Stop(why);
    StopStation(why);
  }

  // One chip, from the first look at it to its outcome. False when the
  // station stops after it.
  bool OneChip(int16_t chip_type) {
    start_us_ = station_.time->NowUs();
    if (chip_type != size_) return WrongSize(chip_type);
    CableTurn turn(*station_.cable);
    turn.Expect(size_);
    const ChipCheck opened = OpenChip(link_, turn, size_);
    if (opened.result == ChipCheckResult::NoCable) {
      return Outcome(Entry(LogResult::CableLost, std::nullopt), false, "the cable was lost");
    }
    if (opened.chip_type == 0) return true;  // gone again at once: nothing was done
    if (!opened.ok()) return WrongSize(opened.chip_type);
    FuseImage rows = FuseTemplate;
    int rows_done = 0;
    try {
      Show("reading the ID");
      if (ReadChipRows(link_, kIdRows, rows, Rows("reading the ID", "read", 2, rows_done)) != ChipResult::Done) {
        return Outcome(Entry(LogResult::CableLost, std::nullopt), false, "the cable was lost");
      }
    } catch (const Halted&) {
      run_.interrupted = "the chip was not changed";
      return false;
    }
    turn.Give();  // asking the source of IDs may take a while: the cable is free meanwhile
    const std::string held = IdOfImage(rows);
    Result<bool> reused = false;
    {
      const std::lock_guard<std::mutex> lock(bench_.ids_mutex);
      reused = bench_.ids.PassedBefore(held);
    }
    if (!reused.ok()) {
      IdsFailed(reused.error());
      return false;
    }
    if (*reused) return Outcome(Entry(LogResult::ReusedId, held), false, "refused: ID " + held + " passed before");
    if (!MayStart()) return false;
    const std::optional<std::string> id = Claim();
    if (!id) return false;
    return Work(turn, *id);
  }

  // Reserves `id` in the log, then programs and verifies the chip with it.
  bool Work(CableTurn& turn, const std::string& id) {
    const FuseImage image = BuildFuseMap(WithId(bench_.plan.design, id));
    LogEntry reserved = Entry(LogResult::Reserved, id);
    reserved.image_sha256 = ImageSha256(image);
    reserved.time = LogTimeNow();
    if (const Status logged = bench_.log.Append(reserved); !logged.ok()) {
      // The ID is not on disk: the chip is never touched.
      GiveBack();
      {
        const std::lock_guard<std::mutex> lock(bench_.mutex);
        bench_.log_failed = true;
      }
      bench_.Stop();
      StopStation(logged.error());
      return false;
    }
    LogEntry outcome = reserved;
    int rows = 0;
    const char* step = "program";
    try {
      const ChipCheck again = OpenChip(link_, turn, size_);
      if (!again.ok()) return Lost(outcome, step);
      if (ProgramChip(link_, image, Rows("programming " + id, "program", kFuseRows, rows)) != ChipResult::Done) {
        return Lost(outcome, step);
      }
      step = "verify";
      const ChipCheck before_verify = OpenChip(link_, turn, size_);
      if (!before_verify.ok()) return Lost(outcome, step);
      FuseImage read_back{};
      const VerifyResult verify = VerifyChip(link_, image, read_back, Rows("verifying " + id, "verify", kFuseRows, rows));
      if (verify.result != ChipResult::Done) return Lost(outcome, step);
      turn.Give();
      if (verify.ok()) {
        outcome.result = LogResult::Passed;
        return Outcome(outcome, true, "passed " + id);
      }
      return Failed(outcome, image, read_back);
    } catch (const Halted& halted) {
      turn.Give();
      outcome.result = LogResult::Interrupted;
      outcome.extra["step"] = halted.step;
      outcome.extra["row"] = halted.rows_done;
      const std::string row = "after row " + std::to_string(halted.rows_done) + " of " + std::to_string(kFuseRows);
      run_.interrupted = std::string(halted.step) == "verify"
                             ? row + " of the verify: the chip holds the design, not verified; verify it"
                         : halted.rows_done < kFuseRows ? row + ": the chip holds part of the design; program it again"
                                                        : "after programming: the chip holds the design, not verified";
      Outcome(outcome, true, "interrupted " + id + " " + run_.interrupted);
      return false;
    }
  }

  bool Lost(LogEntry outcome, const char* step) {
    outcome.result = LogResult::CableLost;
    outcome.extra["step"] = step;
    return Outcome(outcome, true, "the cable was lost (" + *outcome.id + ")");
  }

  // verify_failed, with what differs in the design's terms.
  bool Failed(LogEntry outcome, const FuseImage& image, const FuseImage& read_back) {
    const std::vector<DesignChange> changes = CompareImages(size_, image, size_, read_back).changes;
    nlohmann::ordered_json differences = nlohmann::ordered_json::array();
    for (const DesignChange& change : changes) {
      differences.push_back(nlohmann::ordered_json::parse(ChangeJson(size_, change, "expected", "read").dump()));
    }
    outcome.result = LogResult::VerifyFailed;
    outcome.extra["differences"] = differences;
    std::string said = "failed " + *outcome.id;
    if (!changes.empty()) said += ": " + ChangeLine(size_, changes.front(), "expected", "read");
    if (changes.size() > 1) said += " and " + std::to_string(changes.size() - 1) + " more";
    return Outcome(outcome, true, said);
  }

  Bench& bench_;
  StationRun& run_;
  Station& station_;
  const int16_t size_;
  IspLink link_;
  uint64_t start_us_ = 0;
  int failures_in_a_row_ = 0;
  std::string last_;  // what the last chip came to
};

}  // namespace

void RunStation(Bench& bench, StationRun& run) { Loop(bench, run).Run(); }

}  // namespace gds
