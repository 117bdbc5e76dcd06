// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated cable through the link: presence, ID, faults, and the
// cells file that keeps a chip between runs.
#include <gtest/gtest.h>

#include <string>

#include "isp/link.h"
#include "cable/sim_cable.h"
#include "isp/chip.h"
#include "cable_test_support.h"

namespace gds {
namespace {

using test::TempDir;
using test::TestClock;
using test::Warnings;

// Each test gets its own clock, link and temporary folder. A test makes a SimCable on the
// fixture's clock, attaches it, then talks to the simulated chip through the link functions, so
// the steps and waits reach the chip as one sequence on one time line.
class SimCableTest : public ::testing::Test {
 protected:
  // The link keeps bare pointers: the cable must outlive every use of the link, and each new cable
  // has to be attached before the first probe.
  void Attach(SimCable& cable) {
    link.cable = &cable;
    link.time = &clock;
  }

  // Erases the chip and programs every row of `image`, as Program does.
  void Program(const FuseImage& image) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller that
    // depends on the result checks the cells itself.
    ASSERT_TRUE(ProbeCable(link));
    IdleStep(link);
    AdvanceStep(link);
    ShiftCommand(link, cmdErase);
    AdvanceStep(link);
    ExecuteStep(link);
    // The clock is moved by hand between the execute step and the next advance, so that on the
    // chip's time line the erase lasts 500 ms; each row below gets 70 ms in the same way.
    clock.DelayMs(500);
    AdvanceStep(link);
    for (const FuseRow& row : image) {
      // A row takes two commands: one to shift its cells in, then one to program what was shifted.
      // Swapping them would program the row before its data is there.
      ShiftCommand(link, cmdShiftRow);
      AdvanceStep(link);
      ShiftRowIn(link, row);
      AdvanceStep(link);
      ShiftCommand(link, cmdProgramRow);
      AdvanceStep(link);
      ExecuteStep(link);
      clock.DelayMs(70);
      AdvanceStep(link);
    }
    IdleStep(link);
  }

  // A pattern that differs from an erased chip in every row.
  static FuseImage Pattern(const FuseImage& erased) {
    // Starting from the erased image keeps the cells past StoredCells(r) at their erased value; a
    // test can then compare whole images, not just the stored part.
    FuseImage image = erased;
    for (int r = 0; r < kFuseRows; ++r) {
      // Row 0 begins 0,1,1,0 and row 1 begins 1,1,0,1: the shift by one per row makes a row
      // written in its neighbour's place show up.
      for (int c = 0; c < SimChip::StoredCells(r); ++c) image[r][c] = ((r + c) % 3) != 0;
    }
    return image;
  }

  TestClock clock;
  IspLink link;
  TempDir dir;
  Warnings warnings;
};

TEST_F(SimCableTest, AnswersTheProbeAndTheIdOfItsChip) {
  const struct {
    int chip;
    uint8_t id;
    const char* description;
  } cases[] = {
      {22, 0x72, "Cable: simulated ispGDS22"},
      {18, 0x71, "Cable: simulated ispGDS18"},
      {14, 0x70, "Cable: simulated ispGDS14"},
      {0, 0xFF, "Cable: simulated, no chip"},  // the reply line is pulled up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    SimCable cable(clock, c.chip);
    Attach(cable);
    // The probe succeeds even with no chip, because the presence loop belongs to the cable; only
    // the ID tells the two apart.
    EXPECT_TRUE(ProbeCable(link));
    EXPECT_EQ(cable.Places(), 1);
    EXPECT_TRUE(cable.Opened()) << "a chip or none";
    EXPECT_EQ(ReadIdByte(link), c.id);
    EXPECT_EQ(cable.Describe(), c.description);
  }
}

TEST_F(SimCableTest, AnUnpluggedCableIsNotFoundAndReadsOnes) {
  SimCable cable(clock, 22);
  Attach(cable);
  cable.UnplugAt(10'000);
  EXPECT_TRUE(ProbeCable(link));
  // The first probe runs before the 10,000 us mark; this step reaches it, so the same cable is
  // gone for the second.
  clock.AdvanceUs(10'000);
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(ReadIdByte(link), 0xFF);
}

TEST_F(SimCableTest, AFlippingReplyLineAlternatesOnEveryRead) {
  SimCable cable(clock, 22);
  cable.SetReplyFlipping(true);
  const bool first = cable.Read().reply;
  // The level of the first read is not assumed: i = 0 is the second read and must be its opposite,
  // i = 1 the third and equal to it again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cable.Read().reply, i % 2 == 0 ? !first : first);
}

TEST_F(SimCableTest, TheCellsFileKeepsTheChipBetweenRuns) {
  const std::string path = (dir / "chip.cells");
  // Declared outside the block because the first cable must be gone before the second one opens
  // the same file.
  FuseImage programmed{};
  {
    SimCable cable(clock, 22, path, warnings.Sink());
    Attach(cable);
    programmed = Pattern(cable.Chip()->Cells());
    Program(programmed);
    ASSERT_EQ(cable.Chip()->Cells(), programmed);
  }
  // Built for another size on purpose: the cells must come from the file, whatever size the
  // constructor is given.
  SimCable again(clock, 18, path, warnings.Sink());
  EXPECT_EQ(again.Chip()->Cells(), programmed);
  EXPECT_TRUE(warnings.lines.empty());
  // 29 characters are the two header lines: 15 for the version and 14 for the chip, newlines
  // included.
  EXPECT_EQ(test::ReadText(path).substr(0, 29), "gds-sim-chip 2\nchip ispGDS22\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SimCableTest, AMissingCellsFileIsANewErasedChip) {
  const SimChip erased(0x72);
  SimCable cable(clock, 22, (dir / "new.cells"), warnings.Sink());
  EXPECT_EQ(cable.Chip()->Cells(), erased.Cells());
  EXPECT_TRUE(warnings.lines.empty());
  EXPECT_FALSE(std::filesystem::exists((dir / "new.cells"))) << "nothing written before a change";
}

TEST_F(SimCableTest, ABadCellsFileWarnsOnceAndGivesAnErasedChip) {
  const std::string good_row = "000000000000000000000000\n";
  // The cuts below count on these lengths: the header is 15 characters and a row 25 with its
  // newline, so substr(15) starts at the first row and substr(40) at the second.
  std::string good = "gds-sim-chip 1\n";
  for (int r = 0; r < kFuseRows; ++r) good += good_row;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"wrong first line", "cells\n" + good.substr(15)},
      {"a row too short", good.substr(0, 15) + "0000\n" + good.substr(40)},
      {"a cell not 0 or 1", good.substr(0, 15) + "2" + good.substr(16)},
      {"too few rows", good.substr(0, 15 + 25 * 15)},
      {"no chip line", "gds-sim-chip 2\n" + good.substr(15)},
      {"an unknown chip", "gds-sim-chip 2\nchip ispGDS20\n" + good.substr(15)},
  };
  const SimChip erased(0x72);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "bad.cells");
    test::WriteText(path, c.text);
    // A new sink for each case, so that the count of one is this file's own warning.
    Warnings seen;
    SimCable cable(clock, 22, path, seen.Sink());
    EXPECT_EQ(cable.Chip()->Cells(), erased.Cells());
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_NE(seen.lines[0].find(path), std::string::npos) << seen.lines[0];
  }
  // And the good files do load, in either version: the cases above fail
  // for their own reason.
  for (const std::string& text : {good, "gds-sim-chip 2\nchip ispGDS14\n" + good.substr(15)}) {
    test::WriteText((dir / "good.cells"), text);
    SimCable cable(clock, 22, (dir / "good.cells"), warnings.Sink());
    EXPECT_EQ(cable.Chip()->Cells()[0][0], 0);
    EXPECT_TRUE(warnings.lines.empty());
  }
}

// The chip's size when the user named none: an erased chip, new or not,
// takes the size of the first command that names one; a programmed one
// keeps what its file records (22 for a file of the first version); a
// size the user named is never changed.
TEST_F(SimCableTest, AChipOfNoNamedSizeTakesTheSizeOfItsFirstCommand) {
  const std::string programmed18 = (dir / "p18.cells");
  const std::string erased14 = (dir / "e14.cells");
  const std::string old_style = (dir / "old.cells");
  {
    SimCable cable(clock, 18, programmed18, warnings.Sink());
    Attach(cable);
    cable.BeginCommand(18);
    Program(Pattern(cable.Chip()->Cells()));
    cable.EndCommand();
  }
  FuseImage cells{};
  // The table below relies on this file recording 18, so that is checked before any case uses it.
  ASSERT_EQ(ReadCellsFile(programmed18, cells).chip_type, 18);
  ASSERT_TRUE(WriteCellsFile(erased14, SimChip(0x70).Cells(), 14).ok());
  // Rows of zeros count as programmed, and this version has no chip line; that is why the case
  // with this file stays at 22 when the command names 14.
  std::string v1 = "gds-sim-chip 1\n";
  for (int r = 0; r < kFuseRows; ++r) v1 += "000000000000000000000000\n";
  test::WriteText(old_style, v1);

  const struct {
    const char* name;
    std::string file;
    bool named;      // the user named the cable's size (22)
    int command;     // the size the first command names
    uint8_t id;      // the ID the chip then answers
  } cases[] = {
      {"no file, a command for 18", "", false, 18, 0x71},
      {"no file, a command for any chip", "", false, 0, 0x72},
      {"no file, the size named", "", true, 14, 0x72},
      {"an erased chip's file", erased14, false, 18, 0x71},
      {"a programmed chip's file", programmed18, false, 14, 0x71},
      {"a first-version file, programmed", old_style, false, 14, 0x72},
      {"a programmed file, the size named", programmed18, true, 18, 0x72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every cable starts as a 22, so an ID of 0x71 can only come from the file or the command.
    SimCable cable(clock, 22, c.file, warnings.Sink());
    if (!c.named) cable.TakeSizeFromCommands();
    Attach(cable);
    // The command must begin before the ID is read, since this call is what names a size to the
    // chip.
    cable.BeginCommand(c.command);
    ASSERT_TRUE(ProbeCable(link));
    EXPECT_EQ(ReadIdByte(link), c.id);
    cable.EndCommand();
  }
  EXPECT_TRUE(warnings.lines.empty());
}

TEST_F(SimCableTest, AFastCableProgramsWithoutSleepingAndTheChipSeesEveryWait) {
  SimCable cable(clock, 22);
  cable.KeepWireTime();
  Attach(cable);
  const FuseImage image = Pattern(cable.Chip()->Cells());
  const uint64_t before_us = clock.NowUs();
  cable.BeginCommand(22);
  ASSERT_TRUE(ProbeCable(link));
  // ProgramChip, not the fixture's Program, which moves the clock itself and would spoil the
  // comparison of times below.
  ASSERT_EQ(ProgramChip(link, image), ChipResult::Done);
  FuseImage read_back{};
  EXPECT_TRUE(VerifyChip(link, image, read_back).ok());
  cable.EndCommand();
  EXPECT_EQ(clock.NowUs(), before_us) << "a fast cable slept";
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(cable.Chip()->Events().empty());
  for (const ChipEvent& event : cable.Chip()->Events()) EXPECT_TRUE(event.completed);
}

TEST_F(SimCableTest, ACellsFileThatCannotBeWrittenWarnsOnce) {
  // The folder does not exist, so every write fails. A missing file alone gives no warning, so the
  // one counted comes from writing.
  SimCable cable(clock, 22, (dir / "no-such-folder/chip.cells"), warnings.Sink());
  Attach(cable);
  Program(cable.Chip()->Cells());  // 17 changes
  EXPECT_EQ(warnings.lines.size(), 1u);
}

}  // namespace
}  // namespace gds
