// SPDX-License-Identifier: GPL-3.0-or-later
// The cables without a parallel port, each through its seam with a
// simulated chip wired to the far end: a whole Program and Read on a table
// of pin maps, inverted lines among them, must put the same pin levels on
// the wire, in the same order, as the link drives the lines of the
// simulated cable; no wait may come out shorter than the link asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "cable/sim_cable.h"
#include "cable_test_support.h"
#include "support/chip_scripts.h"
#include "support/fake_cables.h"
#include "support/line_watcher.h"
#include "backend_rig.h"

namespace gds::test {
namespace {

// The lines the link drives on the simulated cable, as the levels `map`
// gives the pins, each change with its time.
class RecordingCable : public LineWatcher {
 public:
  RecordingCable(Cable& inner, Timebase& time, const PinMap& map) : LineWatcher(inner), time_(time), map_(map) {
    changes.push_back({0, Levels(LineSet{})});
  }

  std::vector<PinChange> changes;

 private:
  void Changed(LineSet high) override {
    const auto levels = Levels(high);
    if (levels != changes.back().levels) changes.push_back({time_.NowUs(), levels});
  }
  std::array<uint8_t, kDrivenLineCount> Levels(LineSet high) const {
    std::array<uint8_t, kDrivenLineCount> levels{};
    for (int line = 0; line < kDrivenLineCount; ++line) {
      const Line each = static_cast<Line>(line);
      // Not wired: the far end never sees it.
      levels[line] = map_.lines[line].pin == kNoPin ? 0 : PinLevel(map_, each, high.Has(each));
    }
    return levels;
  }

  Timebase& time_;
  PinMap map_;
};

// A Program (with its Verify) and then a Read, on any link.
void ProgramThenRead(IspLink& link, FuseImage& verified, FuseImage& read) {
  WholeProgram(link, Pattern(), verified);
  WholeRead(link, read);
}

std::vector<PinChange> Reference(const PinMap& map) {
  VirtualClock clock;
  SimCable sim(clock, 22);
  RecordingCable recorder(sim, clock, map);
  IspLink link{&recorder, &clock};
  FuseImage verified{}, read{};
  ProgramThenRead(link, verified, read);
  return recorder.changes;
}

// The changes of one moment as one. With `clock_last`, only the last of
// them may move the clock: the lines it samples are set up first.
std::vector<PinChange> Collapse(const std::vector<PinChange>& changes, bool clock_last) {
  constexpr int kClock = static_cast<int>(Line::Clock);
  std::vector<PinChange> collapsed{changes.front()};
  for (size_t i = 1; i < changes.size();) {
    size_t last = i;
    while (last + 1 < changes.size() && changes[last + 1].time_us == changes[i].time_us) ++last;
    for (size_t j = i; clock_last && j < last; ++j) {
      EXPECT_EQ(changes[j].levels[kClock], collapsed.back().levels[kClock])
          << "at " << changes[j].time_us << " us the clock moved before the other lines of its write";
    }
    collapsed.push_back(changes[last]);
    i = last + 1;
  }
  return collapsed;
}

struct MapCase {
  Backend backend;
  const char* name;
  const char* pins;
};

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class WholeRunOnEveryMap : public testing::TestWithParam<MapCase> {};

TEST_P(WholeRunOnEveryMap, SamePinsInOrderAndNoWaitShorter) {
  const MapCase& c = GetParam();
  const PinMap map = MapOf(c.backend, c.pins);
  Rig rig(c.backend, map);
  ASSERT_TRUE(rig.warnings.lines.empty()) << rig.warnings.lines[0];
  // Before the link writes anything the pins hold the idle levels.
  ASSERT_FALSE(rig.far_end.changes.empty());
  const size_t before = rig.far_end.changes.size() - 1;
  const uint64_t start_us = rig.clock.NowUs();
  const std::vector<PinChange> reference = Reference(map);
  EXPECT_EQ(rig.far_end.changes[before].levels, reference[0].levels) << "the idle levels at start";

  const uint32_t ticks_per_ms =
      c.backend == Backend::Ftdi ? static_cast<FtdiPort*>(rig.cable.get())->TicksPerMs() : 0;
  FuseImage verified{}, read{};
  ProgramThenRead(rig.link, verified, read);
  rig.cable.reset();  // sends what is still queued

  EXPECT_EQ(Stored(rig.far_end.Chip().Cells()), Stored(Pattern())) << "the chip holds the design";
  EXPECT_EQ(verified, rig.far_end.Chip().Cells());
  EXPECT_EQ(read, rig.far_end.Chip().Cells());
  for (const ChipEvent& event : rig.far_end.Chip().Events()) EXPECT_TRUE(event.completed) << "every execution had its time";

  std::vector<PinChange> got(rig.far_end.changes.begin() + static_cast<ptrdiff_t>(before), rig.far_end.changes.end());
  std::vector<PinChange> expected = reference;
  if (c.backend != Backend::Ftdi) {
    // A backend that sleeps on the time base changes pins in calls of its
    // own, and all of one moment are one change of the link's too.
    got = Collapse(got, true);
    expected = Collapse(expected, false);
  }
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    if (got[i].levels != expected[i].levels) {
      ADD_FAILURE() << "first difference at " << i << " of " << got.size() << ": got " << int(got[i].levels[0])
                    << int(got[i].levels[1]) << int(got[i].levels[2]) << int(got[i].levels[3]) << " at "
                    << got[i].time_us - start_us << " expected " << int(expected[i].levels[0])
                    << int(expected[i].levels[1]) << int(expected[i].levels[2]) << int(expected[i].levels[3])
                    << " at " << expected[i].time_us << " prev " << got[i-1].time_us - start_us << " / "
                    << expected[i-1].time_us;
      break;
    }
  }
  ASSERT_EQ(got.size(), expected.size());
  // Times from the start of the Program.
  auto got_us = [&](size_t i) { return i == 0 ? 0 : got[i].time_us - start_us; };
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_EQ(got[i].levels, expected[i].levels) << "change " << i;
    const uint64_t asked_us = expected[i].time_us - expected[i - 1].time_us;
    const uint64_t took_us = got_us(i) - got_us(i - 1);
    if (c.backend == Backend::Ftdi) {
      // Every millisecond asked is a millisecond of the adapter's clock as
      // measured (a little more than one of the fake's, which runs at the
      // expected rate), from the tick of the change before.
      ASSERT_GE(took_us * FtdiPort::kExpectedTicksPerMs, asked_us * ticks_per_ms) << "change " << i << " came early";
    } else {
      // Waits sleep on the time base: exactly as on the parallel port.
      ASSERT_EQ(took_us, asked_us) << "change " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, WholeRunOnEveryMap,
    testing::Values(MapCase{Backend::Ftdi, "FtdiDefault", ""},
                    MapCase{Backend::Ftdi, "FtdiAllInverted",
                            "data=~D0,clock=~D1,mode=~D2,sense_out=~D3,sense_in=~D4,reply=~D5"},
                    MapCase{Backend::Ftdi, "FtdiShuffledByUartNames",
                            "data=RI,clock=CTS,mode=~TXD,sense_out=DSR,sense_in=DCD,reply=~RXD"},
                    MapCase{Backend::Ftdi, "FtdiWithoutLoop", "sense_in=loop,sense_out=none"},
                    MapCase{Backend::Serial, "SerialDefault", ""},
                    MapCase{Backend::Serial, "SerialAllInverted", "data=~DTR,clock=~RTS,mode=~TXD,reply=~CTS"},
                    MapCase{Backend::Serial, "SerialShuffled", "data=TXD,clock=~DTR,mode=RTS,reply=~RI"},
                    MapCase{Backend::Gpio, "GpioDefault", ""},
                    MapCase{Backend::Gpio, "GpioAllInverted",
                            "data=~17,clock=~27,mode=~22,sense_out=~23,sense_in=~24,reply=~25"},
                    MapCase{Backend::Gpio, "GpioOtherLinesWithoutLoop",
                            "data=4,clock=5,mode=~6,sense_out=none,sense_in=loop,reply=~26"}),
    [](const testing::TestParamInfo<MapCase>& map) { return std::string(map.param.name); });

}  // namespace
}  // namespace gds::test
