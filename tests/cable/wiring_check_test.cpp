// SPDX-License-Identifier: GPL-3.0-or-later
//
// The wiring check on a parallel port through the ppdev seam and on an FTDI
// adapter through its seam, each with a simulated chip wired to it and the
// wiring faults a home-made cable has: each finding names the pins of the
// cable's map, and the verdict tells a miswired cable from a missing chip.
#include "cable/wiring_check.h"

#include <linux/ppdev.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable/ppdev_port.h"
#include "core/device.h"
#include "cable_test_support.h"
#include "support/fake_cables.h"

namespace gds {
namespace {

// A parallel port's registers behind the ppdev seam, with a cable on it:
// the chip on the data lines, the loop from pin 8 to pin 12, and a fault.
struct ParallelCable {
  enum class Fault : uint8_t { None, NoLoop, InvertingLoop, ReplyOnClock, SenseInOnData, NoChip, Floating };
  explicit ParallelCable(Fault fault_) : fault(fault_), chip(DeviceOfType(22)->id_byte) {}

  // The register bits of the cable's lines.
  static constexpr uint8_t kData = 0x01, kClock = 0x02, kSenseOut = 0x40;
  static constexpr uint8_t kSenseIn = 0x20, kReply = 0x40;

  int Ioctl(int, unsigned long request, void* argument) {
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
      case PPWDATA:
        data = *byte;
        chip.Drive(LineSet::FromBits(data & 0x07), clock.NowUs());  // data, clock, mode: bits 0..2
        return 0;
      case PPRDATA: *byte = data; return 0;
      case PPRSTATUS: *byte = Status(); return 0;
      default: return 0;  // claim, release, direction, control
    }
  }

  unsigned char Status() {
    uint8_t status = static_cast<uint8_t>(~(kSenseIn | kReply));
    bool sense = (data & kSenseOut) != 0;
    bool reply = chip.Reply() != 0;
    if (fault == Fault::NoLoop) sense = true;  // the status input's pull-up
    if (fault == Fault::InvertingLoop) sense = !sense;
    if (fault == Fault::SenseInOnData) sense = sense || (data & kData) != 0;
    if (fault == Fault::ReplyOnClock) reply = (data & kClock) != 0;
    if (fault == Fault::NoChip) reply = true;
    if (fault == Fault::Floating) reply = (++reads % 3) == 0;
    if (sense) status |= kSenseIn;
    if (reply) status |= kReply;
    return status;
  }

  Fault fault;
  SimChip chip;
  test::TestClock clock;
  uint8_t data = 0;
  int reads = 0;
};

std::vector<std::string> Faults(const WiringReport& report) {
  std::vector<std::string> lines;
  for (const WiringStep& step : report.steps) {
    if (step.failed()) lines.push_back(step.Line());
  }
  return lines;
}

// The steps that were not checked, by name.
std::vector<std::string> Unchecked(const WiringReport& report) {
  std::vector<std::string> steps;
  for (const WiringStep& step : report.steps) {
    if (step.status == StepStatus::NotChecked) steps.emplace_back(step.what);
  }
  return steps;
}

TEST(WiringCheck, OnAParallelPortEachFaultIsNamedByItsPins) {
  using Fault = ParallelCable::Fault;
  struct Case {
    Fault fault;
    WiringVerdict verdict;
    std::vector<std::string> faults;  // the steps that failed, in order
    bool more = false;                // others may follow them
    // A parallel port's pins do not read back; the ID is not read while the
    // loop does not answer.
    std::vector<std::string> unchecked = {"pins"};
  };
  const Case cases[] = {
      {Fault::None, WiringVerdict::Answered, {}},
      {Fault::NoLoop,
       WiringVerdict::Miswired,
       {"presence loop: sense_in does not follow sense_out: check the loop between pin 8 and pin 12"},
       false,
       {"pins", "chip"}},
      {Fault::InvertingLoop,
       WiringVerdict::Miswired,
       {"presence loop: sense_in follows sense_out inverted: mark one of them inverted (~) in GDS_PINS, or check the "
        "loop between pin 8 and pin 12"},
       false,
       {"pins", "chip"}},
      {Fault::ReplyOnClock,
       WiringVerdict::Miswired,
       {"reply line: the reply line (pin 10) follows clock (pin 3): check for a short between pin 10 and pin 3",
        "chip: no chip answered (the ID read 0x00, the reply line held low): check the chip's power and the data, "
        "clock and mode lines (pin 2, pin 3, pin 4)"}},
      {Fault::SenseInOnData,
       WiringVerdict::Miswired,
       {"presence loop: sense_in (pin 12) follows data (pin 2) as well: check for a short between pin 12 and pin 2"}},
      {Fault::Floating,
       WiringVerdict::Miswired,
       {"reply line: the reply line (pin 10) changes with every output idle: it floats: check its wire to the chip"},
       true},
      {Fault::NoChip,
       WiringVerdict::NoChip,
       {"chip: no chip answered (the ID read 0xFF, the reply line held high): check the chip's power and the data, "
        "clock and mode lines (pin 2, pin 3, pin 4)"}},
  };
  test::TempDir dir;
  const std::string node = dir / "parport0";
  test::WriteText(node, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    ParallelCable cable(c.fault);
    test::Warnings warnings;
    const Ioctl ioctl = [&cable](int fd, unsigned long request, void* argument) {
      return cable.Ioctl(fd, request, argument);
    };
    PpdevPort port({PpdevDevice{node, false}, PpdevDevice{"", false}, PpdevDevice{"", false}}, warnings.Sink(), ioctl);
    CableChoice choice;
    choice.kind = CableKind::Ppdev;
    const WiringReport report = CheckWiring(port, cable.clock, choice);
    EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    EXPECT_EQ(report.verdict, c.verdict);
    EXPECT_EQ(report.ok(), c.verdict == WiringVerdict::Answered);
    std::vector<std::string> faults = Faults(report);
    if (c.more && faults.size() > c.faults.size()) faults.resize(c.faults.size());
    EXPECT_EQ(faults, c.faults);
    EXPECT_EQ(Unchecked(report), c.unchecked);
    if (c.fault == Fault::None) {
      ASSERT_FALSE(report.steps.empty());
      EXPECT_EQ(report.steps.back().Line(), "chip: the chip answered 0x72: an ispGDS22");
    }
    // Only the ID read reaches the chip: it executes nothing.
    EXPECT_TRUE(cable.chip.Events().empty());
  }
}

// No parallel port at all: the cable is missing, not the chip, and no step
// was checked.
TEST(WiringCheck, APortThatIsNotThereIsAMissingCable) {
  test::TempDir dir;
  test::Warnings warnings;
  PpdevPort port({PpdevDevice{dir / "parport0", false}, PpdevDevice{"", false}, PpdevDevice{"", false}},
                 warnings.Sink());
  test::TestClock clock;
  CableChoice choice;
  choice.kind = CableKind::Ppdev;
  const WiringReport report = CheckWiring(port, clock, choice);
  EXPECT_EQ(report.verdict, WiringVerdict::NotOpened);
  EXPECT_EQ(Faults(report), std::vector<std::string>{
                                "device: it could not be opened: gdsprog cables lists the devices this machine can see"});
  EXPECT_EQ(Unchecked(report), (std::vector<std::string>{"presence loop", "reply line", "pins", "chip"}));
  EXPECT_FALSE(report.id_byte);
  EXPECT_EQ(warnings.lines.size(), 1u) << "the device's own line, once";
}

// On FTDI every output reads back on its pin: a pin held by something else
// shows, by the names of the cable's map.
TEST(WiringCheck, OnFtdiEachOutputIsReadBackOnItsOwnPin) {
  struct Case {
    const char* what;
    std::function<uint8_t(uint8_t)> wire;  // the pins' levels for what the adapter drives
    std::vector<std::string> pin_faults;
  };
  const auto swap_bits = [](uint8_t v, int a, int b) {
    const uint8_t bit_a = (v >> a) & 1, bit_b = (v >> b) & 1;
    v = static_cast<uint8_t>(v & ~((1 << a) | (1 << b)));
    return static_cast<uint8_t>(v | (bit_a << b) | (bit_b << a));
  };
  const Case cases[] = {
      {"as it should be", nullptr, {}},
      {"D2 tied to GND", [](uint8_t v) { return static_cast<uint8_t>(v & ~0x04); },
       {"pins: D2 (mode) is stuck low: check it for a short to GND"}},
      {"D0 tied to VCC", [](uint8_t v) { return static_cast<uint8_t>(v | 0x01); },
       {"pins: D0 (data) is stuck high: check it for a short to VCC"}},
      {"D0 and D1 bridged", [](uint8_t v) { return static_cast<uint8_t>((v & 0x03) != 0 ? v | 0x03 : v); },
       {"pins: D0 (data) and D1 (clock) are shorted: check for a bridge between D0 and D1"}},
      {"D1 and D2 swapped", [swap_bits](uint8_t v) { return swap_bits(v, 1, 2); },
       {"pins: D1 (clock) and D2 (mode) are swapped: swap the wires of D1 and D2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestClock clock;
    const PinMap map = FtdiPins().defaults;
    test::WiredChip far_end(map);
    test::FtdiRecord record;
    test::FtdiScript script;
    script.wire = c.wire;
    auto bus = std::make_unique<test::FakeFtdiBus>(script, record, far_end, clock, [&clock](uint64_t until_us) {
      if (until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
    });
    test::Warnings warnings;
    FtdiPort port(std::move(bus), FtdiSelector{}, map, clock, warnings.Sink());
    ASSERT_TRUE(port.Held());
    CableChoice choice;
    choice.kind = CableKind::Ftdi;
    const WiringReport report = CheckWiring(port, clock, choice);
    std::vector<std::string> pins;
    for (const WiringStep& step : report.steps) {
      if (std::string(step.what) == "pins" && step.failed()) pins.push_back(step.Line());
    }
    EXPECT_EQ(pins, c.pin_faults);
    if (c.pin_faults.empty()) {
      EXPECT_EQ(report.verdict, WiringVerdict::Answered);
      EXPECT_EQ(Faults(report), std::vector<std::string>{});
    } else {
      EXPECT_EQ(report.verdict, WiringVerdict::Miswired);
    }
  }
}

}  // namespace
}  // namespace gds
