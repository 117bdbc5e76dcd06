// SPDX-License-Identifier: GPL-3.0-or-later
// The chip operations against the simulated chip, without any UI: what a
// second front end relies on. The exact wire traffic of each command is
// checked through the editor's commands (tests/app); here, the results.
#include "isp/chip.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cable/sim_cable.h"
#include "core/design.h"
#include "core/fusemap.h"
#include "support/virtual_clock.h"

namespace gds {
namespace {

// A design with something in every part of the image: crossings, pin
// modes on both sides, an ID.
FuseImage ImageOfADesign(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  const int n = ActiveSize(design);
  for (int i = 0; i < n; ++i) {
    design.Matrix[i][(i * 3) % n] = 0;
    design.PinModes[0][i] = static_cast<uint8_t>(i % kPinModeCount);
    design.PinModes[1][i] = static_cast<uint8_t>((i + 2) % kPinModeCount);
  }
  for (int b = 0; b < kIdBitCount; b += 3) design.IdBits[b] = 1;
  return BuildFuseMap(design);
}

// A cable that says it has gone after a given number of sets and reads,
// as a USB adapter pulled out would; or whose waits say, from a given
// number of them on, that the program was asked to end.
class FailingCable : public Cable {
 public:
  FailingCable(Cable& inner, int accesses, int waits = -1) : inner_(inner), left_(accesses), waits_left_(waits) {}
  void Set(LineSet lines, bool high) override {
    --left_;
    inner_.Set(lines, high);
  }
  LineSample Read() override {
    --left_;
    return inner_.Read();
  }
  bool Wait(Timebase& time, uint32_t ms) override {
    const bool ended = inner_.Wait(time, ms);
    return waits_left_ >= 0 && waits_left_-- == 0 ? (ended_ = true) : ended || ended_;
  }
  bool Opened() const override { return true; }
  std::string Describe() const override { return inner_.Describe(); }
  bool Lost() const override { return left_ <= 0; }

 private:
  Cable& inner_;
  int left_;
  int waits_left_;
  bool ended_ = false;
};

struct ChipTest : ::testing::Test {
  // A link settled on the cable, as every device command leaves it after
  // its opening checks.
  IspLink LinkTo(Cable& cable) {
    IspLink link{&cable, &clock};
    EXPECT_TRUE(ProbeCable(link));
    return link;
  }

  test::VirtualClock clock;
};

TEST_F(ChipTest, TheTypeComesFromTheIdByte) {
  const struct {
    int chip;
    int16_t type;
  } cases[] = {{22, 22}, {18, 18}, {14, 14}, {0, 0}};  // 0: a cable with no chip reads 0xFF
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    SimCable cable(clock, c.chip);
    IspLink link{&cable, &clock};
    EXPECT_EQ(ReadChipType(link), c.type);
  }
}

TEST_F(ChipTest, WhatIsProgrammedReadsBackAndVerifiesForEverySize) {
  for (const int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    SimCable cable(clock, size);
    IspLink link = LinkTo(cable);
    const FuseImage image = ImageOfADesign(size);
    std::vector<int> progress;
    ASSERT_EQ(ProgramChip(link, image, [&](int rows) { progress.push_back(rows); }), ChipResult::Done);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    FuseImage read{};
    ASSERT_EQ(ReadChip(link, read), ChipResult::Done);
    EXPECT_EQ(read, image);

    FuseImage read_back{};
    const VerifyResult verify = VerifyChip(link, image, read_back);
    EXPECT_TRUE(verify.ok());
    EXPECT_EQ(read_back, image);
  }
}

TEST_F(ChipTest, VerifyNamesEveryDifferingCellAndTakesAnyNonZeroByteAsOne) {
  SimCable cable(clock, 22);
  IspLink link = LinkTo(cable);
  const FuseImage programmed = ImageOfADesign(22);
  ASSERT_EQ(ProgramChip(link, programmed), ChipResult::Done);

  FuseImage expected = programmed;
  expected[0][15] = expected[0][15] != 0 ? 0 : 1;
  expected[15][20] = expected[15][20] != 0 ? 0 : 1;
  expected[3][0] = 2;  // the chip holds a 1 there: the same bit
  ASSERT_EQ(programmed[3][0], 1);
  FuseImage read_back{};
  const VerifyResult verify = VerifyChip(link, expected, read_back);
  EXPECT_FALSE(verify.ok());
  EXPECT_EQ(verify.differences,
            (std::vector<CellDifference>{{0, 15, uint8_t(expected[0][15]), programmed[0][15]},
                                         {15, 20, uint8_t(expected[15][20]), programmed[15][20]}}));
}

TEST_F(ChipTest, ReadingGivenRowsReadsThoseAndLeavesTheRest) {
  SimCable cable(clock, 18);
  IspLink link = LinkTo(cable);
  const FuseImage image = ImageOfADesign(18);
  ASSERT_EQ(ProgramChip(link, image), ChipResult::Done);
  const size_t events = cable.Chip()->Events().size();
  const int rows[] = {12, 3, 11};
  FuseImage read = FuseTemplate;
  std::vector<int> progress;
  ASSERT_EQ(ReadChipRows(link, rows, read, [&](int done) { progress.push_back(done); }), ChipResult::Done);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  for (int r = 0; r < kFuseRows; ++r) {
    const bool asked = r == 3 || r == 11 || r == 12;
    EXPECT_EQ(read[r], asked ? image[r] : FuseTemplate[r]) << "row " << r;
  }
  EXPECT_EQ(cable.Chip()->Events().size(), events + 3) << "one row read each, nothing else";
}

TEST_F(ChipTest, EraseLeavesAnErasedChip) {
  SimCable cable(clock, 18);
  IspLink link = LinkTo(cable);
  ASSERT_EQ(ProgramChip(link, ImageOfADesign(18)), ChipResult::Done);
  ASSERT_EQ(EraseChip(link), ChipResult::Done);
  FuseImage read{};
  ASSERT_EQ(ReadChip(link, read), ChipResult::Done);
  EXPECT_EQ(read, FuseTemplate);
}

TEST_F(ChipTest, ACableThatGoesStopsTheOperationAfterTheRowInHand) {
  SimCable chip(clock, 22);
  // Enough sets and reads for the ID read and about three rows.
  FailingCable cable(chip, 1500);
  IspLink link = LinkTo(cable);
  ASSERT_EQ(ReadChipType(link), 22);
  int rows_done = 0;
  FuseImage read{};
  EXPECT_EQ(ReadChip(link, read, [&](int rows) { rows_done = rows; }), ChipResult::CableLost);
  EXPECT_GT(rows_done, 0);
  EXPECT_LT(rows_done, kFuseRows);
  EXPECT_EQ(ProgramChip(link, ImageOfADesign(22)), ChipResult::CableLost);
  FuseImage read_back{};
  EXPECT_EQ(VerifyChip(link, FuseTemplate, read_back).result, ChipResult::CableLost);
}

// The program asked to end (a signal, the window closed) in the middle of
// an operation: the row in hand is finished and reported, the operation
// stops there; the opening checks say so after their ID read.
TEST_F(ChipTest, AnEndAskedForDuringAWaitStopsTheOperationAfterTheRowInHand) {
  // About a row and a half of waits into each operation.
  constexpr int kWaits = 500;
  const struct {
    const char* name;
    std::function<ChipResult(IspLink&, std::vector<int>&)> operation;
    std::vector<int> rows;
  } cases[] = {
      {"read", [](IspLink& link, std::vector<int>& rows) {
         FuseImage read{};
         return ReadChip(link, read, [&rows](int done) { rows.push_back(done); });
       }, {1, 2}},
      {"program", [](IspLink& link, std::vector<int>& rows) {
         // The erase's 500 ms are one wait, a row's 70 ms another: fewer
         // waits a row than a read's.
         return ProgramChip(link, FuseTemplate, [&rows](int done) { rows.push_back(done); });
       }, {1, 2, 3}},
      {"verify", [](IspLink& link, std::vector<int>& rows) {
         FuseImage read_back{};
         return VerifyChip(link, FuseTemplate, read_back, [&rows](int done) { rows.push_back(done); }).result;
       }, {1, 2}},
      {"erase", [](IspLink& link, std::vector<int>&) { return EraseChip(link); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimCable chip(clock, 22);
    FailingCable cable(chip, 1'000'000, std::string(c.name) == "erase" ? 20 : kWaits);
    IspLink link = LinkTo(cable);
    std::vector<int> rows;
    EXPECT_EQ(c.operation(link, rows), ChipResult::Ended);
    EXPECT_EQ(rows, c.rows) << "every row begun is finished and reported, and no other";
    EXPECT_FALSE(c.operation(link, rows).ok()) << "the end stays asked for";
  }
  SimCable chip(clock, 22);
  FailingCable cable(chip, 1'000'000, 10);
  IspLink link{&cable, &clock};
  CableTurn turn(cable);
  const ChipCheck check = OpenChip(link, turn, 22);
  EXPECT_EQ(check.result, ChipCheckResult::Ended);
  EXPECT_FALSE(turn.Held()) << "given back, as on every failure";
}

}  // namespace
}  // namespace gds
