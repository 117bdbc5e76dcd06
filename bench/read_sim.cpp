// A whole Read in real time on the simulated chip: the ID read and the
// row-read script over 16 rows, without the screen, on the system's
// accurate millisecond wait. Prints how long it took against its nominal
// time, and the shortest and longest single wait seen against the asked.
// Exits 1 when the Read takes more than 1.01 times its nominal time or any
// wait came out shorter than asked.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "isp/link.h"
#include "platform/precise_wait.h"
#include "platform/sim_cable.h"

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
    ShiftCommand(link, kChipShiftRow);
    AdvanceStep(link);
    ShiftRowIn(link, row);
    AdvanceStep(link);
    ShiftCommand(link, kChipReadRow);
    AdvanceStep(link);
    ExecuteStep(link);
    link.time->DelayMs(1);
    AdvanceStep(link);
    ShiftCommand(link, kChipShiftRow);
    AdvanceStep(link);
    ShiftRowOut(link, row);
    AdvanceStep(link);
  }
  IdleStep(link);
}

int Run() {
  SystemTimebase system;
  MeasuredWaits waits(system);
  SimCable cable(waits, 22);
  IspLink link{&cable, &waits, 0};

  constexpr double kNominalMs = 45 + 12 + 16 * 339 + 6;
  const auto start = Clock::now();
  const uint8_t id = ReadIdByte(link);
  ReadRows(link);
  const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double ratio = took_ms / kNominalMs;

  std::printf("read_sim: ID 0x%02X, %llu waits\n", id, static_cast<unsigned long long>(waits.count_));
  std::printf("read_sim: Read took %.1f ms, nominal %.0f ms: %.4f times (goal at most 1.01)\n", took_ms, kNominalMs,
              ratio);
  std::printf("read_sim: shortest wait %.4f ms for %u ms asked (%.4f); longest %.4f ms for %u ms asked (%.4f)\n",
              waits.shortest_ms_, waits.shortest_asked_ms_, waits.shortest_ratio_, waits.longest_ms_,
              waits.longest_asked_ms_, waits.longest_ratio_);
  const bool ok = id == 0x72 && ratio <= 1.01 && waits.shortest_ratio_ >= 1.0;
  std::printf("read_sim: %s\n", ok ? "ok" : "GOAL MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main() { return gds::Run(); }
