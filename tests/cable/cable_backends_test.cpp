// SPDX-License-Identifier: GPL-3.0-or-later
// The cables without a parallel port, each through its seam with a
// simulated chip wired to the far end: a whole Program and Read on a table
// of pin maps, inverted lines among them, must put the same pin levels on
// the wire, in the same order, as the parallel port puts in its data
// register; no wait may come out shorter than the link asks.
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
#include "port_test_support.h"
#include "support/chip_scripts.h"
#include "support/fake_cables.h"

namespace gds::test {
namespace {

enum class Backend : uint8_t { Ftdi, Serial, Gpio };

PinSet PinsOf(Backend backend) {
  switch (backend) {
    case Backend::Ftdi: return FtdiPins();
    case Backend::Serial: return SerialPins();
    case Backend::Gpio: return GpioPins();
  }
  return FtdiPins();
}

PinMap MapOf(Backend backend, const std::string& text) {
  PinMap map;
  const Status parsed = ParsePinMap(text, PinsOf(backend), map);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return map;
}

PassTime On(VirtualClock& clock) {
  return [&clock](uint64_t until_us) {
    if (until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
  };
}

// One backend with the chip at its far end, on a virtual clock.
struct Rig {
  Rig(Backend backend, const PinMap& map, FtdiScript ftdi_script = {}, SerialScript serial_script = {},
      GpioScript gpio_script = {})
      : far_end(map) {
    switch (backend) {
      case Backend::Ftdi: {
        auto bus = std::make_unique<FakeFtdiBus>(std::move(ftdi_script), ftdi, far_end, clock, On(clock));
        port = std::make_unique<FtdiPort>(std::move(bus), FtdiSelector{}, map, clock, warnings.Sink());
        break;
      }
      case Backend::Serial: {
        auto lines = std::make_unique<FakeModemLines>(std::move(serial_script), serial, far_end, clock, On(clock));
        port = std::make_unique<OwningModemCable>(std::move(lines), warnings.Sink(), map);
        break;
      }
      case Backend::Gpio: {
        auto chip = std::make_unique<FakeGpioChip>(std::move(gpio_script), gpio, far_end, clock, On(clock));
        port = std::make_unique<GpioPort>(std::move(chip), "/dev/gpiochip0", map, warnings.Sink());
        break;
      }
    }
    link = IspLink{port.get(), &clock, 0};
  }

  VirtualClock clock;
  WiredChip far_end;
  Warnings warnings;
  FtdiRecord ftdi;
  SerialRecord serial;
  GpioRecord gpio;
  std::unique_ptr<PortIo> port;
  IspLink link;
};

// The data-register writes of the parallel port, as the levels `map`
// gives the pins, each change with its time.
class RecordingPort : public PortIo {
 public:
  RecordingPort(PortIo& inner, Timebase& time, const PinMap& map) : inner_(inner), time_(time), map_(map) {
    changes.push_back({0, Levels(0)});
  }
  uint8_t In(uint16_t address) override { return inner_.In(address); }
  void Out(uint16_t address, uint8_t value) override {
    inner_.Out(address, value);
    if (address != 0x378) return;
    const auto levels = Levels(value);
    if (levels != changes.back().levels) changes.push_back({time_.NowUs(), levels});
  }
  std::string Describe() const override { return inner_.Describe(); }

  std::vector<PinChange> changes;

 private:
  std::array<uint8_t, kDrivenLines> Levels(uint8_t value) const {
    auto levels = DrivenLevels(map_, value);
    for (int line = 0; line < kDrivenLines; ++line) {
      if (map_.lines[line].pin == kNoPin) levels[line] = 0;  // not wired: the far end never sees it
    }
    return levels;
  }

  PortIo& inner_;
  Timebase& time_;
  PinMap map_;
};

// A pattern in every stored cell, the address cells from the template.
FuseImage Pattern() {
  FuseImage image;
  LoadTemplate(image);
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) image[r][c] = (r * 7 + c * 3) % 5 < 2 ? 0 : 1;
  }
  return image;
}

// The stored cells of a chip's rows.
FuseImage Stored(const FuseImage& image) {
  FuseImage cells{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) cells[r][c] = image[r][c];
  }
  return cells;
}

// A Program (with its Verify) and then a Read, on any link.
void ProgramThenRead(IspLink& link, FuseImage& verified, FuseImage& read) {
  WholeProgram(link, Pattern(), verified);
  WholeRead(link, read);
}

std::vector<PinChange> Reference(const PinMap& map) {
  VirtualClock clock;
  SimCable sim(clock, 22);
  RecordingPort recorder(sim, clock, map);
  IspLink link{&recorder, &clock, 0};
  FuseImage verified{}, read{};
  ProgramThenRead(link, verified, read);
  return recorder.changes;
}

// The changes of one moment as one. With `clock_last`, only the last of
// them may move the clock: the lines it samples are set up first.
std::vector<PinChange> Collapse(const std::vector<PinChange>& changes, bool clock_last) {
  constexpr int kClock = static_cast<int>(CableLine::kClock);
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
      c.backend == Backend::Ftdi ? static_cast<FtdiPort*>(rig.port.get())->TicksPerMs() : 0;
  FuseImage verified{}, read{};
  ProgramThenRead(rig.link, verified, read);
  rig.port.reset();  // sends what is still queued

  EXPECT_EQ(Stored(rig.far_end.Chip().Cells()), Stored(Pattern())) << "the chip holds the design";
  EXPECT_EQ(verified, rig.far_end.Chip().Cells());
  EXPECT_EQ(read, rig.far_end.Chip().Cells());
  for (const ChipEvent& event : rig.far_end.Chip().Events()) EXPECT_TRUE(event.completed) << "every execution had its time";

  std::vector<PinChange> got(rig.far_end.changes.begin() + static_cast<ptrdiff_t>(before), rig.far_end.changes.end());
  std::vector<PinChange> expected = reference;
  if (c.backend != Backend::Ftdi) {
    // A backend that sleeps on the time base changes pins in calls of its
    // own, and all of one moment are one change on the parallel port too.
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

// --- the FTDI backend's own points

TEST(FtdiPort, OpensGlitchFreeAndDrivesOnlyTheMappedPins) {
  const PinMap map = MapOf(Backend::Ftdi, "data=~D0,clock=D1,mode=D6,sense_out=D7,sense_in=D2,reply=D3");
  Rig rig(Backend::Ftdi, map);
  ASSERT_TRUE(rig.warnings.lines.empty());
  const std::vector<std::string>& calls = rig.ftdi.calls;
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7),
            (std::vector<std::string>{"find", "open A50285BI channel 0", "latency 1", "sync bit-bang outputs 0",
                                      "baud 6250", "purge", "sync bit-bang outputs 195"}))
      << "the idle levels are written between the two bit-bang settings";
  EXPECT_EQ(rig.ftdi.outputs_mask, 0b1100'0011) << "D0 D1 D6 D7 driven, the inputs left alone";
  // Floating high while every pin was an input, then straight to the idle
  // levels: data inverted is high, the rest low. Nothing in between.
  ASSERT_EQ(rig.far_end.changes.size(), 2u);
  EXPECT_EQ(rig.far_end.changes[1].levels, (std::array<uint8_t, kDrivenLines>{1, 0, 0, 0}));
  EXPECT_EQ(rig.port->Describe(), "Cable: FT232R A50285BI");
  rig.port.reset();
  EXPECT_EQ(rig.ftdi.calls.back(), "close") << "the UART and the serial driver given back";
  EXPECT_FALSE(rig.ftdi.open);
}

TEST(FtdiPort, FindsTheAdaptersClockWhateverTheBaudRateGives) {
  // The pin rate a baud setting gives is not the same on every chip: the
  // backend moves the baud rate until the clock is neither too slow nor too
  // fast, and the waits must come out right on whatever clock it ends on,
  // on a USB bus with a millisecond for every transfer.
  const struct {
    double ticks_per_ms;  // at the baud rate asked for first
    int largest_baud;
    double ends_at;       // ticks a millisecond, after the moves
  } cases[] = {
      {100, 750'000, 100},   // as expected
      {25, 750'000, 100},    // 4 times slower: the baud rate times 4
      {6.25, 750'000, 100},  // 16 times slower: twice
      {1000, 750'000, 250},  // 10 times faster: a quarter
      {1, 25'000, 4},        // slow, and the chip takes no faster baud rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks_per_ms);
    FtdiScript script;
    script.ticks_per_ms = c.ticks_per_ms;
    script.largest_baud = c.largest_baud;
    script.latency_us = 1000;
    const PinMap map = MapOf(Backend::Ftdi, "");
    Rig rig(Backend::Ftdi, map, script);
    ASSERT_TRUE(rig.warnings.lines.empty()) << rig.warnings.lines[0];
    auto* ftdi = static_cast<FtdiPort*>(rig.port.get());
    EXPECT_GE(ftdi->TicksPerMs(), c.ends_at * 1.005);
    EXPECT_LE(ftdi->TicksPerMs(), c.ends_at * 1.01 + 1);
    FuseImage verified{};
    WholeProgram(rig.link, Pattern(), verified);
    EXPECT_EQ(verified, rig.far_end.Chip().Cells());
    for (const ChipEvent& event : rig.far_end.Chip().Events()) EXPECT_TRUE(event.completed);
  }
}

// A host too busy to take a transfer's samples at once makes it look
// longer: late long bursts make the clock look slower than it is, and the
// waits made of its ticks would come out short (the measurement goes on
// until two long bursts agree); a late short burst makes it look many times
// faster, and the bursts sized from that must not run for minutes.
TEST(FtdiPort, AHostThatTakesSamplesLateDoesNotShortenTheWaits) {
  const struct {
    const char* what;
    std::function<uint64_t(size_t n, int nth_of_its_size)> late_us;
  } cases[] = {
      {"the first long bursts late",
       [](size_t n, int nth) -> uint64_t {
         if (n < 10'000) return 0;  // the quick looks and the commands' own transfers
         return nth == 0 ? 9'000 : nth == 1 ? 5'000 : nth == 2 ? 12'000 : 0;
       }},
      {"the first short burst late", [](size_t n, int nth) -> uint64_t { return n == 16 && nth == 0 ? 30'000 : 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FtdiScript script;
    script.latency_us = 1000;
    auto seen = std::make_shared<std::map<size_t, int>>();  // transfers of each size so far
    script.host_late_us = [seen, late = c.late_us](size_t n) { return late(n, (*seen)[n >= 10'000 ? 0 : n]++); };
    const PinMap map = MapOf(Backend::Ftdi, "");
    Rig rig(Backend::Ftdi, map, script);
    ASSERT_TRUE(rig.warnings.lines.empty()) << rig.warnings.lines[0];
    EXPECT_LT(rig.clock.NowUs(), 5'000'000u) << "opened in a few seconds";
    auto* ftdi = static_cast<FtdiPort*>(rig.port.get());
    EXPECT_GE(ftdi->TicksPerMs(), 100 * 1.005);
    EXPECT_LE(ftdi->TicksPerMs(), 100 * 1.01 + 1);
    FuseImage verified{};
    WholeProgram(rig.link, Pattern(), verified);
    EXPECT_EQ(verified, rig.far_end.Chip().Cells());
    for (const ChipEvent& event : rig.far_end.Chip().Events()) EXPECT_TRUE(event.completed);
  }
}

// How the FTDI backend spends its transfers: one per status read that needs
// a fresh sample; the window's chance to take events (a DelayMs(0)) in and
// after each, never 100 ms apart.
class PumpWatch : public Timebase {
 public:
  explicit PumpWatch(VirtualClock& clock) : clock_(clock) {}
  uint64_t NowUs() override { return clock_.NowUs(); }
  void DelayMs(uint32_t ms) override {
    const uint64_t now_us = clock_.NowUs();
    if (last_us_ != 0) longest_gap_us = std::max(longest_gap_us, now_us - last_us_);
    last_us_ = now_us;
    if (ms > 0) ++sleeps;
    clock_.DelayMs(ms);
  }
  uint64_t longest_gap_us = 0;
  int sleeps = 0;

 private:
  VirtualClock& clock_;
  uint64_t last_us_ = 0;
};

TEST(FtdiPort, AWholeReadIsAboutOneTransferPerCellAndKeepsTheWindowAlive) {
  FtdiScript script;
  script.latency_us = 1000;
  VirtualClock clock;
  PumpWatch watch(clock);
  const PinMap map = MapOf(Backend::Ftdi, "");
  WiredChip far_end(map);
  FtdiRecord fake;
  auto bus = std::make_unique<FakeFtdiBus>(script, fake, far_end, clock, On(clock));
  FtdiPort port(std::move(bus), FtdiSelector{}, map, watch, {});
  IspLink link{&port, &watch, 0};
  const int set_up = fake.transfers;
  const uint64_t start_us = clock.NowUs();
  FuseImage read{};
  WholeRead(link, read);
  const int transfers = fake.transfers - set_up;
  // Two probes of two reads each, 8 ID bits, 384 cells, the closing steps.
  EXPECT_LE(transfers, 4 + 8 + 384 + 1) << "the eight reads of a bit share one transfer";
  EXPECT_EQ(watch.sleeps, 0) << "no wait sleeps on the time base";
  EXPECT_LE(watch.longest_gap_us, 100'000u);
  const double ratio = static_cast<double>(clock.NowUs() - start_us) / (kReadChipMs * 1000.0);
  EXPECT_LE(ratio, 1.1) << "a Read against its nominal time";
  EXPECT_GE(ratio, 1.0);
}

TEST(FtdiPort, ReadsShareASampleTransferUntilAWriteOrAWait) {
  Rig rig(Backend::Ftdi, MapOf(Backend::Ftdi, ""));
  auto transfers_for = [&rig](const std::function<void()>& act) {
    const int before = rig.ftdi.transfers;
    act();
    return rig.ftdi.transfers - before;
  };
  PortIo& port = *rig.port;
  EXPECT_EQ(transfers_for([&] {
              for (size_t i = 0; i < FtdiPort::kSamplesPerRead; ++i) port.In(0x379);
            }),
            1);
  EXPECT_EQ(transfers_for([&] { port.In(0x379); }), 1) << "a ninth read needs samples of its own";
  EXPECT_EQ(transfers_for([&] {
              port.Wait(rig.clock, 1);
              port.In(0x379);
            }),
            1)
      << "a read after a wait sees the lines after it";
  EXPECT_EQ(transfers_for([&] {
              port.Out(0x378, ClockLine);
              port.In(0x379);
            }),
            1);
  EXPECT_EQ(transfers_for([&] {
              port.Out(0x378, 0);
              port.Wait(rig.clock, 70);
              port.Out(0x378, DataLine);
            }),
            0)
      << "writes and waits alone are queued";
}

TEST(FtdiPort, ACommandsLastStretchIsOnTheWireWhenItEnds) {
  Rig rig(Backend::Ftdi, MapOf(Backend::Ftdi, ""));
  rig.port->BeginCommand(0);
  ASSERT_TRUE(ProbeCable(rig.link));
  ASSERT_EQ(ReadChipType(rig.link), 22);
  // An erase ends with steps and waits only: the edge that completes it is
  // still queued.
  ASSERT_EQ(EraseChip(rig.link), ChipResult::Done);
  EXPECT_TRUE(rig.far_end.Chip().Events().empty());
  rig.port->EndCommand();
  ASSERT_EQ(rig.far_end.Chip().Events().size(), 1u);
  EXPECT_EQ(rig.far_end.Chip().Events()[0].kind, ChipEventKind::Erase);
  EXPECT_TRUE(rig.far_end.Chip().Events()[0].completed) << "after its 500 ms";
}

// --- a port that is set up from the environment's words

TEST(FtdiSelector, ParsesTheThreeWaysAndTheChannel) {
  const struct {
    const char* text;
    FtdiSelector::By by;
    const char* serial;
    uint16_t vid, pid;
    int bus, device, channel;
  } cases[] = {
      {"", FtdiSelector::By::Any, "", 0, 0, 0, 0, 0},
      {"A50285BI", FtdiSelector::By::Serial, "A50285BI", 0, 0, 0, 0, 0},
      {"0403:6014", FtdiSelector::By::VidPid, "", 0x0403, 0x6014, 0, 0, 0},
      {"0403:6010@b", FtdiSelector::By::VidPid, "", 0x0403, 0x6010, 0, 0, 1},
      {"3/17", FtdiSelector::By::BusDevice, "", 0, 0, 3, 17, 0},
      {"FT4XYZ@D", FtdiSelector::By::Serial, "FT4XYZ", 0, 0, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FtdiSelector selector;
    ASSERT_TRUE(ParseFtdiSelector(c.text, selector).ok());
    EXPECT_EQ(selector.by, c.by);
    EXPECT_EQ(selector.serial, c.serial);
    EXPECT_EQ(selector.vid, c.vid);
    EXPECT_EQ(selector.pid, c.pid);
    EXPECT_EQ(selector.bus, c.bus);
    EXPECT_EQ(selector.device, c.device);
    EXPECT_EQ(selector.channel, c.channel);
  }
  for (const char* bad : {"0403:xyz", "12345:1", "1/300", "A@E", "A@", "@B", "3/"}) {
    SCOPED_TRACE(bad);
    FtdiSelector selector;
    const Status result = ParseFtdiSelector(bad, selector);
    EXPECT_EQ(result.error(), std::string("GDS_FTDI must be a serial number, VID:PID or BUS/DEVICE, with @A..@D for a "
                                        "channel (got \"") + bad + "\")");
  }
}

}  // namespace
}  // namespace gds::test
