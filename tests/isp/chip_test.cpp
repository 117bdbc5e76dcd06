// SPDX-License-Identifier: GPL-3.0-or-later
// The chip operations against the simulated chip, without any UI: what a
// second front end relies on. The exact wire traffic of each command is
// checked through the editor's commands (tests/app); here, the results.
#include "isp/chip.h"

#include <gtest/gtest.h>

#include <memory>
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

// A cable that says it has gone after a given number of register accesses,
// as a USB adapter pulled out would.
class LosingCable : public PortIo {
 public:
  LosingCable(PortIo& inner, int accesses) : inner_(inner), left_(accesses) {}
  uint8_t In(uint16_t address) override {
    --left_;
    return inner_.In(address);
  }
  void Out(uint16_t address, uint8_t value) override {
    --left_;
    inner_.Out(address, value);
  }
  std::string Describe() const override { return inner_.Describe(); }
  bool Lost() const override { return left_ <= 0; }

 private:
  PortIo& inner_;
  int left_;
};

struct ChipTest : ::testing::Test {
  // A link settled on the cable, as every device command leaves it after
  // its opening checks.
  IspLink LinkTo(PortIo& port) {
    IspLink link{&port, &clock, 0};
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
    IspLink link{&cable, &clock, 0};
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
  // Enough accesses for the ID read and about three rows.
  LosingCable cable(chip, 3000);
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

}  // namespace
}  // namespace gds
