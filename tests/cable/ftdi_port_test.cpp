// SPDX-License-Identifier: GPL-3.0-or-later
// The FTDI backend's own points, through its seam with a simulated chip at
// the far end: a glitch-free open, its identity, finding the adapter's
// clock however the host behaves, the transfers a command costs, its last
// stretch on the wire at the end, an end asked for in a transfer, and the
// selector of GDS_FTDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend_rig.h"
#include "support/chip_scripts.h"

namespace gds::test {
namespace {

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
  EXPECT_EQ(rig.far_end.changes[1].levels, (std::array<uint8_t, kDrivenLineCount>{1, 0, 0, 0}));
  EXPECT_EQ(rig.cable->Describe(), "Cable: FT232R A50285BI");
  EXPECT_TRUE(rig.cable->Opened());
  rig.cable.reset();
  EXPECT_EQ(rig.ftdi.calls.back(), "close") << "the UART and the serial driver given back";
  EXPECT_FALSE(rig.ftdi.open);
}

// What a bench tells its adapters apart by: the serial number in the
// adapter's EEPROM, with the channel of a dual or quad chip.
TEST(FtdiPort, ItsIdentityIsTheSerialNumberAndTheChannel) {
  const struct {
    const char* serial;
    int channel;
    const char* identity;
    const char* title;
  } cases[] = {
      {"A50285BI", 0, "A50285BI", "Cable: FT232R A50285BI"},
      {"FT4XYZ", 1, "FT4XYZ@B", "Cable: FT232R FT4XYZ@B"},
      {"", 0, "", "Cable: FT232R USB 1/4"},  // no serial number to read: none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    VirtualClock clock;
    const PinMap map = MapOf(Backend::Ftdi, "");
    WiredChip far_end(map);
    FtdiRecord record;
    FtdiScript script;
    script.devices[0].serial = c.serial;
    FtdiSelector selector;
    selector.channel = c.channel;
    FtdiPort port(std::make_unique<FakeFtdiBus>(script, record, far_end, clock, On(clock)), selector, map, clock, {});
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(port.Identity(), c.identity);
    EXPECT_EQ(port.Describe(), c.title);
  }
  // An adapter that cannot be opened is not.
  VirtualClock clock;
  const PinMap map = MapOf(Backend::Ftdi, "");
  WiredChip far_end(map);
  FtdiRecord record;
  FtdiScript busy;
  busy.open_status = {FtdiFailure::Busy, "Resource busy"};
  FtdiPort port(std::make_unique<FakeFtdiBus>(busy, record, far_end, clock, On(clock)), FtdiSelector{}, map, clock, {});
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(port.Read(), kFloatingSample);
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
    auto* ftdi = static_cast<FtdiPort*>(rig.cable.get());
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
    auto* ftdi = static_cast<FtdiPort*>(rig.cable.get());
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
  IspLink link{&port, &watch};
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
  Cable& port = *rig.cable;
  EXPECT_EQ(transfers_for([&] {
              for (size_t i = 0; i < FtdiPort::kSamplesPerRead; ++i) port.Read();
            }),
            1);
  EXPECT_EQ(transfers_for([&] { port.Read(); }), 1) << "a ninth read needs samples of its own";
  EXPECT_EQ(transfers_for([&] {
              port.Wait(rig.clock, 1);
              port.Read();
            }),
            1)
      << "a read after a wait sees the lines after it";
  EXPECT_EQ(transfers_for([&] {
              port.Set(ClockLine, true);
              port.Read();
            }),
            1);
  EXPECT_EQ(transfers_for([&] {
              port.Set(ClockLine, false);
              port.Wait(rig.clock, 70);
              port.Set(DataLine, true);
            }),
            0)
      << "sets and waits alone are queued";
}

TEST(FtdiPort, ACommandsLastStretchIsOnTheWireWhenItEnds) {
  Rig rig(Backend::Ftdi, MapOf(Backend::Ftdi, ""));
  rig.cable->BeginCommand(22);
  ASSERT_TRUE(ProbeCable(rig.link));
  ASSERT_EQ(ReadChipType(rig.link), 22);
  // An erase ends with steps and waits only: the edge that completes it is
  // still queued.
  ASSERT_EQ(EraseChip(rig.link), ChipResult::Done);
  EXPECT_TRUE(rig.far_end.Chip().Events().empty());
  rig.cable->EndCommand();
  ASSERT_EQ(rig.far_end.Chip().Events().size(), 1u);
  EXPECT_EQ(rig.far_end.Chip().Events()[0].kind, ChipEventKind::Erase);
  EXPECT_TRUE(rig.far_end.Chip().Events()[0].completed) << "after its 500 ms";
}

// A time base that ends the program as the editor's does: from a given
// moment DelayMs throws, WaitMs says so.
class EndingTime : public Timebase {
 public:
  struct Ended {};
  explicit EndingTime(VirtualClock& clock) : clock_(clock) {}
  void EndAt(uint64_t us) { end_at_us_ = us; }
  uint64_t NowUs() override { return clock_.NowUs(); }
  void DelayMs(uint32_t ms) override {
    if (clock_.NowUs() >= end_at_us_) throw Ended{};
    clock_.DelayMs(ms);
  }
  bool WaitMs(uint32_t ms) override {
    clock_.DelayMs(ms);
    return clock_.NowUs() >= end_at_us_;
  }

 private:
  VirtualClock& clock_;
  uint64_t end_at_us_ = ~uint64_t{0};
};

// The end asked for in the middle of a Read on the adapter: it reaches the
// link as a wait that says so, never as an exception out of a transfer, and
// the row in hand and the command's last stretch still go out.
TEST(FtdiPort, AnEndAskedForInATransferIsSaidByTheWaitsAndTheQueueStillGoesOut) {
  VirtualClock clock;
  const PinMap map = MapOf(Backend::Ftdi, "");
  WiredChip far_end(map);
  FtdiRecord record;
  EndingTime time(clock);
  auto port = std::make_unique<FtdiPort>(std::make_unique<FakeFtdiBus>(FtdiScript{}, record, far_end, clock, On(clock)),
                                         FtdiSelector{}, map, time, CableWarning{});
  FtdiPort& cable = *port;
  cable.BeginCommand(22);
  IspLink link{&cable, &time};
  ASSERT_TRUE(ProbeCable(link));
  ASSERT_EQ(ReadChipType(link), 22);
  time.EndAt(clock.NowUs() + 1'000'000);  // about two rows in
  std::vector<int> rows;
  FuseImage read{};
  EXPECT_EQ(ReadChip(link, read, [&rows](int done) { rows.push_back(done); }), ChipResult::Ended);
  EXPECT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), size_t{kFuseRows});
  const int transfers = record.transfers;
  EXPECT_NO_THROW(cable.EndCommand());
  EXPECT_EQ(record.transfers, transfers + 1) << "the last stretch goes out at the end";
  EXPECT_NO_THROW(port.reset());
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
