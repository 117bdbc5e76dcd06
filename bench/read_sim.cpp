// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_read_sim [runs, default 3]
//
// A whole Read in real time on the simulated chip: the ID read and the
// row-read script over 16 rows, without the screen, on the system's
// accurate millisecond wait. Prints how long each took against its nominal
// time, and the shortest and longest single wait seen against the asked;
// then the median and spread of the runs. Exits 1 when the median Read
// takes more than 1.01 times its nominal time or any wait came out shorter
// than asked.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "figures.h"

#include "isp/link.h"
#include "os/precise_wait.h"
#include "cable/sim_cable.h"
#include "isp/chip.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the real wait and measures each one.
class MeasuredWaits : public Timebase {
 public:
  explicit MeasuredWaits(Timebase& inner) : inner_(inner) {}
  uint64_t NowUs() override { return inner_.NowUs(); }
  void DelayMs(uint32_t ms) override {
    const auto start = Clock::now();
    inner_.DelayMs(ms);
    const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double ratio = took_ms / ms;
    if (count_ == 0 || ratio < shortest_ratio_) {
      shortest_ratio_ = ratio;
      shortest_ms_ = took_ms;
      shortest_asked_ms_ = ms;
    }
    if (count_ == 0 || ratio > longest_ratio_) {
      longest_ratio_ = ratio;
      longest_ms_ = took_ms;
      longest_asked_ms_ = ms;
    }
    ++count_;
  }

  uint64_t count_ = 0;
  double shortest_ratio_ = 0, shortest_ms_ = 0;
  uint32_t shortest_asked_ms_ = 0;
  double longest_ratio_ = 0, longest_ms_ = 0;
  uint32_t longest_asked_ms_ = 0;

 private:
  Timebase& inner_;
};

void ReadRows(IspLink& link) {
  IdleStep(link);
  AdvanceStep(link);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    row.fill(1);  // the template row: the address matters to the chip, not here
    ShiftCommand(link, cmdShiftRow);
    AdvanceStep(link);
    ShiftRowIn(link, row);
    AdvanceStep(link);
    ShiftCommand(link, cmdReadRow);
    AdvanceStep(link);
    ExecuteStep(link);
    WireDelay(link, 1);
    AdvanceStep(link);
    ShiftCommand(link, cmdShiftRow);
    AdvanceStep(link);
    ShiftRowOut(link, row);
    AdvanceStep(link);
  }
  IdleStep(link);
}

struct ReadFigures {
  bool id_ok;
  double ratio;           // took / nominal
  double shortest_ratio;  // of one wait: took / asked
  double longest_ms;
};

constexpr double kNominalMs = 45 + 12 + 16 * 339 + 6;

ReadFigures ReadOnce() {
  SystemTimebase system;
  MeasuredWaits waits(system);
  SimCable cable(waits, 22);
  IspLink link{&cable, &waits};

  const auto start = Clock::now();
  const uint8_t id = ReadIdByte(link);
  ReadRows(link);
  const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double ratio = took_ms / kNominalMs;

  std::printf("read_sim: ID 0x%02X, %llu waits\n", id, static_cast<unsigned long long>(waits.count_));
  std::printf("read_sim: Read took %.1f ms, nominal %.0f ms: %.4f times (goal at most 1.01)\n", took_ms, kNominalMs,
              ratio);
  std::printf("read_sim: spin margin settled on %.1f µs\n", static_cast<double>(system.Waiter().SpinMarginNs()) / 1000.0);
  std::printf("read_sim: shortest wait %.4f ms for %u ms asked (%.4f); longest %.4f ms for %u ms asked (%.4f)\n",
              waits.shortest_ms_, waits.shortest_asked_ms_, waits.shortest_ratio_, waits.longest_ms_,
              waits.longest_asked_ms_, waits.longest_ratio_);
  return {id == 0x72, ratio, waits.shortest_ratio_, waits.longest_ms_};
}

int Run(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> ratios, longest_ms;
  double shortest_ratio = 0;
  bool ids_ok = true;
  for (int i = 0; i < runs; ++i) {
    const ReadFigures f = ReadOnce();
    ratios.push_back(f.ratio);
    longest_ms.push_back(f.longest_ms);
    shortest_ratio = i == 0 ? f.shortest_ratio : std::min(shortest_ratio, f.shortest_ratio);
    ids_ok = ids_ok && f.id_ok;
  }

  using namespace bench;
  const Summary ratio = Summarise(ratios);
  const Summary longest = Summarise(longest_ms);
  const bool ratio_ok = ratio.median <= 1.01;
  const bool waits_ok = shortest_ratio >= 1.0;
  PrintRow("bench_read_sim",
           Format("A Read on the simulated chip in real time, against its nominal %.0f ms", kNominalMs) + MadeLate(),
           Format("%.4f×", ratio.median), Range(ratio, "%.4f×"), "≤ 1.01×", Verdict(ratio_ok));
  PrintRow("bench_read_sim", "Its shortest 1 ms wait against the asked (longest wait: median of the runs)" + MadeLate(),
           Format("%.4f× (longest %.2f ms)", shortest_ratio, longest.median),
           "shortest of " + std::to_string(runs) + " runs", "≥ 1.0×", Verdict(waits_ok));
  const bool ok = ids_ok && ratio_ok && waits_ok;
  std::printf("read_sim: %s\n", ok ? "ok" : ids_ok ? "GOAL MISSED" : "GOAL MISSED (wrong chip ID)");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
