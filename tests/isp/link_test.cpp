// SPDX-License-Identifier: GPL-3.0-or-later
// The link against a scripted port: the probe's register traffic, the
// debounced reply read, what goes out on the wire and when.
#include "isp/link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_port.h"

namespace gds {
namespace {

using test::Access;
using test::CableLoop;
using test::ScriptedPort;
using test::VirtualClock;

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    link.port = &port;
    link.time = &clock;
    link.IspPort = 0x378;
  }

  // DataLine at every rising edge of ClockLine, in order.
  std::vector<int> BitsClocked() const {
    std::vector<int> bits;
    uint8_t last = 0;
    for (const Access& a : port.log) {
      if (!a.write || a.address != link.IspPort) continue;
      if ((last & ClockLine) == 0 && (a.value & ClockLine) != 0) bits.push_back(a.value & DataLine);
      last = a.value;
    }
    return bits;
  }

  int StatusReads() const {
    int reads = 0;
    for (const Access& a : port.log) reads += !a.write && a.address == link.IspPort + kStatusOffset;
    return reads;
  }

  uint64_t ElapsedMs(const std::function<void()>& operation) {
    const uint64_t start = clock.NowUs();
    operation();
    return (clock.NowUs() - start) / 1000;
  }

  VirtualClock clock;
  ScriptedPort port{clock};
  IspLink link;
};

TEST_F(LinkTest, ProbeWithNoCableTriesEveryBaseAndSettlesOnTheLast) {
  // An empty bus reads 0xFF: SenseIn looks set at first, but does not drop
  // when SenseOut does.
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(link.IspPort, 0x3BC);

  std::vector<Access> expected;
  for (uint16_t base : kPortBases) {
    const uint16_t status = static_cast<uint16_t>(base + 1);
    expected.push_back({false, base, 0xFF, 0});
    expected.push_back({true, base, 0xFF, 0});
    expected.push_back({false, status, 0xFF, 0});
    expected.push_back({false, base, 0xFF, 0});
    expected.push_back({true, base, 0xBF, 0});
    expected.push_back({false, status, 0xFF, 0});
  }
  expected.push_back({true, 0x3BC, 0, 0});
  expected.push_back({true, 0x3BE, 0, 0});

  ASSERT_EQ(port.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("access " + std::to_string(i));
    EXPECT_EQ(port.log[i].write, expected[i].write);
    EXPECT_EQ(port.log[i].address, expected[i].address);
    EXPECT_EQ(port.log[i].value, expected[i].value);
    EXPECT_EQ(port.log[i].time_us, 0u) << "the probe has no waits";
  }
}

TEST_F(LinkTest, ProbeFindsTheCableOnTheSecondPort) {
  // 0x378 is a real port without the cable (SenseIn reads 0); the cable
  // hangs on 0x278.
  port.AddPort(0x378, 0x81);
  port.AddPort(0x278, 0x81);
  port.status = [](uint16_t base, uint8_t data, int) -> uint8_t { return base == 0x278 ? CableLoop(data) : 0; };

  EXPECT_TRUE(ProbeCable(link));
  EXPECT_EQ(link.IspPort, 0x278);
  EXPECT_EQ(port.Data(0x378), 0xC1) << "a rejected base keeps SenseOut as its test left it";
  EXPECT_EQ(port.Data(0x278), 0x00);
  ASSERT_GE(port.log.size(), 2u);
  const Access& data_write = port.log[port.log.size() - 2];
  const Access& control_write = port.log.back();
  EXPECT_TRUE(data_write.write && data_write.address == 0x278 && data_write.value == 0);
  EXPECT_TRUE(control_write.write && control_write.address == 0x27A && control_write.value == 0);
  for (const Access& a : port.log) EXPECT_LT(a.address, 0x3BC) << "stops trying once found";
}

TEST_F(LinkTest, ProbeRejectsASenseInStuckHigh) {
  // A status bit that reads 1 whatever SenseOut does is not the loop; the
  // test leaves SenseOut cleared on that base.
  port.AddPort(0x378, 0);
  port.status = [](uint16_t, uint8_t, int) -> uint8_t { return SenseIn; };
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(port.Data(0x378), 0x00);
}

struct ReplyCase {
  const char* name;
  std::function<int(int read_index)> level;
  int reads;
  uint8_t result;
};

TEST_F(LinkTest, ReadReplyBitDebounces) {
  const ReplyCase cases[] = {
      {"steady", [](int) { return 1; }, 8, 1},
      // Never two equal samples in a pass: gives up after 21 passes with the
      // first sample of the last one (read 40, which is 0).
      {"changing between every two reads", [](int i) { return i % 2; }, 42, 0},
      // Only the two samples of one pass are compared, not pass with pass.
      {"flipping between passes", [](int i) { return (i / 2) % 2 == 0 ? 1 : 0; }, 8, 0},
      // A disagreeing pass starts the count again.
      {"settles after one bad pass", [](int i) { return i == 1 ? 1 : 0; }, 10, 0},
      {"settles at the last chance", [](int i) { return i < 34 ? i % 2 : 1; }, 42, 1},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort scripted(clock);
    scripted.AddPort(0x378);
    scripted.status = [&c](uint16_t, uint8_t, int i) -> uint8_t {
      return static_cast<uint8_t>(c.level(i) != 0 ? ReplyLine : 0);
    };
    link.port = &scripted;
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(ReadReplyBit(link), c.result);
    int reads = 0;
    for (const Access& a : scripted.log) reads += a.address == 0x379;
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(clock.NowUs(), start) << "no waits between samples";
  }
}

TEST_F(LinkTest, CommandCodesGoOutBitZeroFirst) {
  port.AddPort(0x378);
  const struct {
    uint8_t code;
    std::vector<int> bits;
  } cases[] = {
      {0x02, {0, 1, 0, 0, 0}},  // shift row
      {0x03, {1, 1, 0, 0, 0}},  // erase
      {0x07, {1, 1, 1, 0, 0}},  // program row
      {0x0A, {0, 1, 0, 1, 0}},  // read row
      {0x2A, {0, 1, 0, 1, 0}},  // bits 5..7 are not sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    port.log.clear();
    ShiftCommand(link, c.code);
    EXPECT_EQ(BitsClocked(), c.bits);
  }
}

TEST_F(LinkTest, ShiftRowInSendsNonZeroCellsAsOneAndKeepsTheOtherDataBits) {
  // Bits 3, 4, 5 and 7 belong to nobody: every line change must leave them.
  port.AddPort(0x378, 0xB8);
  FuseRow row{};
  const uint8_t cells[] = {0, 1, 2, 0xFF, 0x80, 0, 0, 1};
  for (size_t k = 0; k < sizeof cells; ++k) row[k] = cells[k];
  const FuseRow before = row;
  ShiftRowIn(link, row);

  std::vector<int> expected(kFuseCells, 0);
  for (size_t k = 0; k < sizeof cells; ++k) expected[k] = cells[k] != 0;
  EXPECT_EQ(BitsClocked(), expected);
  EXPECT_EQ(row, before);
  for (const Access& a : port.log) {
    if (a.write) {
      EXPECT_EQ(a.value & 0xB8, 0xB8) << "write of " << int{a.value};
    }
  }
}

TEST_F(LinkTest, ReadIdByteReadsTheReplyLineAsItIsHeld) {
  for (const auto& [level, id] : {std::pair{1, 0xFF}, std::pair{0, 0x00}}) {
    SCOPED_TRACE(level);
    ScriptedPort cable(clock);
    cable.AddPort(0x378);
    cable.status = [level = level](uint16_t, uint8_t data, int) -> uint8_t {
      return static_cast<uint8_t>(CableLoop(data) | (level != 0 ? ReplyLine : 0));
    };
    link.port = &cable;
    link.IspPort = 0;
    EXPECT_EQ(ReadIdByte(link), id);
    EXPECT_EQ(link.IspPort, 0x378) << "ReadIdByte probes first";
    EXPECT_EQ(cable.Data(0x378) & (DataLine | ClockLine | ModeLine), 0) << "every line low at the end";
  }
}

TEST_F(LinkTest, OperationsTakeTheirNominalTime) {
  port.AddPort(0x378);
  port.status = [](uint16_t, uint8_t data, int) -> uint8_t { return CableLoop(data); };
  FuseRow row{};
  const struct {
    const char* name;
    std::function<void()> operation;
    uint64_t ms;
  } cases[] = {
      {"line setter", [&] { SetDataLine(link, 1); }, 1},
      {"ClockPulse", [&] { ClockPulse(link); }, 4},
      {"IdleStep", [&] { IdleStep(link); }, 6},
      {"AdvanceStep", [&] { AdvanceStep(link); }, 6},
      {"ExecuteStep", [&] { ExecuteStep(link); }, 6},
      {"ShiftCommand", [&] { ShiftCommand(link, 0x0A); }, 26},
      {"ShiftRowIn", [&] { ShiftRowIn(link, row); }, 121},
      {"ShiftRowOut", [&] { ShiftRowOut(link, row); }, 97},
      {"ReadIdByte", [&] { ReadIdByte(link); }, 45},
      {"ProbeCable", [&] { ProbeCable(link); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ElapsedMs(c.operation), c.ms);
    EXPECT_EQ(port.Data(0x378) & ClockLine, 0) << "ClockLine is low between operations";
  }
}

TEST_F(LinkTest, AStepWritesItsLinesOnTheMillisecond) {
  // ModeLine at 0, DataLine at 1, ClockLine 0 at 3, 1 at 4, 0 at 5.
  port.AddPort(0x378, DataLine);  // as an AdvanceStep leaves it
  ExecuteStep(link);
  std::vector<std::pair<uint64_t, uint8_t>> writes;
  for (const Access& a : port.log) {
    if (a.write) writes.emplace_back(a.time_us / 1000, a.value);
  }
  const std::vector<std::pair<uint64_t, uint8_t>> expected = {
      {0, DataLine}, {1, 0}, {3, 0}, {4, ClockLine}, {5, 0}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(clock.NowUs(), 6000u);
}

TEST_F(LinkTest, ShiftRowOutSamplesAtTheStartOfEachFourMilliseconds) {
  port.AddPort(0x378);
  FuseRow row{};
  ShiftRowOut(link, row);
  std::vector<uint64_t> first_sample_ms;
  uint64_t last = UINT64_MAX;
  for (const Access& a : port.log) {
    if (a.write || a.address != 0x379 || a.time_us == last) continue;
    first_sample_ms.push_back(a.time_us / 1000);
    last = a.time_us;
  }
  ASSERT_EQ(first_sample_ms.size(), size_t{kFuseCells});
  for (int k = 0; k < kFuseCells; ++k) EXPECT_EQ(first_sample_ms[k], 1u + 4u * k) << "cell " << k;
}

}  // namespace
}  // namespace gds
