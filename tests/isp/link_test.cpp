// SPDX-License-Identifier: GPL-3.0-or-later
// The link against a scripted cable: the probe walking the places, the
// debounced reply read, what goes out on the lines and when, and an end
// asked for during a wait. What a parallel port's registers make of this
// is the ppdev backend's (tests/cable).
#include "isp/link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_cable.h"

namespace gds {
namespace {

using test::CableCall;
using test::CableLoop;
using test::ScriptedCable;
using test::VirtualClock;

using Kind = CableCall::Kind;

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() { Use(cable); }

  void Use(ScriptedCable& c) {
    link.cable = &c;
    link.time = &clock;
  }

  // DataLine at every rising edge of ClockLine, in order.
  std::vector<int> BitsClocked() const {
    std::vector<int> bits;
    LineSet high;
    for (const CableCall& call : cable.log) {
      if (call.kind != Kind::Set) continue;
      const LineSet next = high.With(call.lines, call.high);
      if (!high.Has(Line::Clock) && next.Has(Line::Clock)) bits.push_back(next.Has(Line::Data) ? 1 : 0);
      high = next;
    }
    return bits;
  }

  uint64_t ElapsedMs(const std::function<void()>& operation) {
    const uint64_t start = clock.NowUs();
    operation();
    return (clock.NowUs() - start) / 1000;
  }

  VirtualClock clock;
  ScriptedCable cable{clock};
  IspLink link;
};

// The probe's calls at one place whose sense_in never drops: SenseOut up,
// a read, down, a read.
std::vector<CableCall> TriedAndRejected(int place) {
  return {{Kind::Set, place, SenseOut, true, 0},
          {Kind::Read, place, SenseOut, true, 0},
          {Kind::Set, place, SenseOut, false, 0},
          {Kind::Read, place, LineSet{}, true, 0}};
}

void ExpectCalls(const std::vector<CableCall>& got, const std::vector<CableCall>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(got[i].kind, expected[i].kind);
    EXPECT_EQ(got[i].place, expected[i].place);
    EXPECT_EQ(got[i].lines, expected[i].lines);
    EXPECT_EQ(got[i].high, expected[i].high);
    EXPECT_EQ(got[i].time_us, 0u) << "the probe has no waits";
  }
}

TEST_F(LinkTest, ProbeWithNoCableTriesEveryPlaceAndSettlesOnTheLast) {
  // Inputs that float high: sense_in looks set at first, but does not drop
  // when sense_out does.
  ScriptedCable three(clock, 3);
  Use(three);
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(link.place, 2);
  std::vector<CableCall> expected;
  for (int place = 0; place < 3; ++place) {
    for (const CableCall& call : TriedAndRejected(place)) expected.push_back(call);
  }
  expected.push_back({Kind::Rest, 2, kDrivenLines, false, 0});
  ExpectCalls(three.log, expected);
}

TEST_F(LinkTest, ProbeFindsTheCableOnTheSecondPlace) {
  // The first place has an input that reads 0: rejected at once, with its
  // SenseOut left up as the test left it. The cable is at the second.
  ScriptedCable three(clock, 3);
  three.sample = [](int place, LineSet high, int) -> LineSample {
    return place == 1 ? CableLoop(high) : LineSample{false, true};
  };
  Use(three);
  EXPECT_TRUE(ProbeCable(link));
  EXPECT_EQ(link.place, 1);
  EXPECT_EQ(three.High(0), SenseOut);
  EXPECT_EQ(three.High(1), LineSet{});
  ExpectCalls(three.log, {{Kind::Set, 0, SenseOut, true, 0},
                          {Kind::Read, 0, SenseOut, true, 0},
                          {Kind::Set, 1, SenseOut, true, 0},
                          {Kind::Read, 1, SenseOut, false, 0},
                          {Kind::Set, 1, SenseOut, false, 0},
                          {Kind::Read, 1, LineSet{}, false, 0},
                          {Kind::Rest, 1, kDrivenLines, false, 0}});
}

TEST_F(LinkTest, ProbeRejectsASenseInStuckHighOnACableOfOnePlace) {
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(link.place, 0);
  std::vector<CableCall> expected = TriedAndRejected(0);
  expected.push_back({Kind::Rest, 0, kDrivenLines, false, 0});
  ExpectCalls(cable.log, expected);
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
    ScriptedCable scripted(clock);
    scripted.sample = [&c](int, LineSet, int i) { return LineSample{false, c.level(i) != 0}; };
    Use(scripted);
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(ReadReplyBit(link), c.result);
    EXPECT_EQ(scripted.log.size(), static_cast<size_t>(c.reads));
    for (const CableCall& call : scripted.log) EXPECT_EQ(call.kind, Kind::Read);
    EXPECT_EQ(clock.NowUs(), start) << "no waits between samples";
  }
}

TEST_F(LinkTest, CommandCodesGoOutBitZeroFirst) {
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
    cable.log.clear();
    ShiftCommand(link, c.code);
    EXPECT_EQ(BitsClocked(), c.bits);
  }
}

TEST_F(LinkTest, ShiftRowInSendsNonZeroCellsAsOneAndLeavesTheRowAlone) {
  FuseRow row{};
  const uint8_t cells[] = {0, 1, 2, 0xFF, 0x80, 0, 0, 1};
  for (size_t k = 0; k < sizeof cells; ++k) row[k] = cells[k];
  const FuseRow before = row;
  ShiftRowIn(link, row);

  std::vector<int> expected(kFuseCells, 0);
  for (size_t k = 0; k < sizeof cells; ++k) expected[k] = cells[k] != 0;
  EXPECT_EQ(BitsClocked(), expected);
  EXPECT_EQ(row, before);
}

TEST_F(LinkTest, EverySetReachesTheCableOneLineAtATimeEvenWhenItKeepsItsLevel) {
  // An AdvanceStep after an AdvanceStep: mode and data already high.
  AdvanceStep(link);
  cable.log.clear();
  AdvanceStep(link);
  const std::vector<std::pair<LineSet, bool>> expected = {
      {ModeLine, true}, {DataLine, true}, {ClockLine, false}, {ClockLine, true}, {ClockLine, false}};
  ASSERT_EQ(cable.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cable.log[i].kind, Kind::Set);
    EXPECT_EQ(cable.log[i].lines, expected[i].first) << i;
    EXPECT_EQ(cable.log[i].high, expected[i].second) << i;
  }
}

TEST_F(LinkTest, ReadIdByteReadsTheReplyLineAsItIsHeld) {
  for (const auto& [level, id] : {std::pair{true, 0xFF}, std::pair{false, 0x00}}) {
    SCOPED_TRACE(level);
    ScriptedCable scripted(clock);
    scripted.sample = [level = level](int, LineSet high, int) { return CableLoop(high, level); };
    Use(scripted);
    EXPECT_EQ(ReadIdByte(link), id);
    ASSERT_FALSE(scripted.log.empty());
    EXPECT_EQ(scripted.log[0].lines, SenseOut) << "ReadIdByte probes first";
    EXPECT_EQ(scripted.High() & (DataLine | ClockLine | ModeLine), LineSet{}) << "every line low at the end";
  }
}

TEST_F(LinkTest, OperationsTakeTheirNominalTime) {
  cable.sample = [](int, LineSet high, int) { return CableLoop(high); };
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
    EXPECT_FALSE(cable.High().Has(Line::Clock)) << "ClockLine is low between operations";
  }
}

TEST_F(LinkTest, AStepSetsItsLinesOnTheMillisecond) {
  // ModeLine at 0, DataLine at 1, ClockLine 0 at 3, 1 at 4, 0 at 5.
  ExecuteStep(link);
  std::vector<std::pair<uint64_t, LineSet>> sets;
  for (const CableCall& call : cable.log) sets.emplace_back(call.time_us / 1000, call.lines);
  const std::vector<std::pair<uint64_t, LineSet>> expected = {
      {0, ModeLine}, {1, DataLine}, {3, ClockLine}, {4, ClockLine}, {5, ClockLine}};
  EXPECT_EQ(sets, expected);
  EXPECT_EQ(clock.NowUs(), 6000u);
}

TEST_F(LinkTest, ShiftRowOutSamplesAtTheStartOfEachFourMilliseconds) {
  FuseRow row{};
  ShiftRowOut(link, row);
  std::vector<uint64_t> first_sample_ms;
  uint64_t last = UINT64_MAX;
  for (const CableCall& call : cable.log) {
    if (call.kind != Kind::Read || call.time_us == last) continue;
    first_sample_ms.push_back(call.time_us / 1000);
    last = call.time_us;
  }
  ASSERT_EQ(first_sample_ms.size(), size_t{kFuseCells});
  for (int k = 0; k < kFuseCells; ++k) EXPECT_EQ(first_sample_ms[k], 1u + 4u * k) << "cell " << k;
}

// A time base that, from a given moment, says the program was asked to end.
class EndingClock : public VirtualClock {
 public:
  explicit EndingClock(uint64_t end_at_us) : end_at_us_(end_at_us) {}
  bool WaitMs(uint32_t ms) override {
    DelayMs(ms);
    return NowUs() >= end_at_us_;
  }

 private:
  uint64_t end_at_us_;
};

TEST_F(LinkTest, AWaitThatSaysTheProgramEndsIsRememberedAndLastsItsLength) {
  EndingClock ending(10'000);
  link.time = &ending;
  ShiftCommand(link, 0x0A);
  EXPECT_TRUE(link.ended);
  EXPECT_EQ(ending.NowUs(), 26'000u) << "the link goes on, every wait of its whole length";
}

}  // namespace
}  // namespace gds
