// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated chip's own rules, driven edge by edge: execution times,
// row addresses, what erase, program and read do to the cells.
#include <gtest/gtest.h>

#include <string>

#include "cable/sim_cable.h"
#include "isp/chip.h"

namespace gds {
namespace {

// Drives a chip's lines directly, one clock pulse at a time, at chosen times.
class ChipDriver {
 public:
  explicit ChipDriver(SimChip& chip) : chip_(chip) {}

  void Pulse(int mode, int data) {
    const LineSet lines = (mode != 0 ? ModeLine : LineSet{}) | (data != 0 ? DataLine : LineSet{});
    chip_.Drive(lines, now_us);
    chip_.Drive(lines | ClockLine, now_us);  // the edge the chip acts on
    chip_.Drive(lines, now_us);
    now_us += 10;
  }
  void Idle() { Pulse(1, 0); }
  void Advance() { Pulse(1, 1); }
  void Command(uint8_t code) {
    for (int k = 0; k < 5; ++k) Pulse(0, (code >> k) & 1);
    Advance();
  }
  // Shifts `in` into the data register; what came out, cell 0 first.
  FuseRow ShiftRow(const FuseRow& in) {
    Command(cmdShiftRow);
    FuseRow out{};
    for (int k = 0; k < kFuseCells; ++k) {
      out[k] = chip_.Reply();
      Pulse(0, in[k]);
    }
    Advance();
    return out;
  }
  // Executes `code`; the next edge comes `gap_us` after the executing one.
  void Execute(uint8_t code, uint64_t gap_us) {
    Command(code);
    Pulse(0, 0);
    now_us += gap_us - 10;
    Advance();
  }
  void Open() {
    Idle();
    Advance();
  }

  uint64_t now_us = 0;

 private:
  SimChip& chip_;
};

// A row as the template carries it: cells 0..17 at 1, then the address.
FuseRow AddressRow(int row) {
  FuseRow cells{};
  cells.fill(1);
  if (row <= 12) {
    for (int b = 0; b < 4; ++b) cells[18 + b] = (row >> b) & 1;
    cells[22] = cells[23] = 0;
  } else {
    cells[22] = (row - 12) & 1;
    cells[23] = ((row - 12) >> 1) & 1;
  }
  return cells;
}

FuseRow Zeros(int row) {
  FuseRow cells = AddressRow(row);
  for (int c = 0; c < SimChip::StoredCells(row); ++c) cells[c] = 0;
  return cells;
}

TEST(SimChip, ANewChipIsErasedAndReadsBackItsAddressCells) {
  SimChip chip(0x72);
  for (int r = 0; r < kFuseRows; ++r) EXPECT_EQ(chip.Cells()[r], AddressRow(r)) << "row " << r;
}

TEST(SimChip, AnExecutionNeedsItsTimeBeforeTheNextEdge) {
  const struct {
    const char* name;
    uint8_t code;
    uint64_t gap_us;
    bool completed;
  } cases[] = {
      {"erase, 1 us short", cmdErase, kChipEraseUs - 1, false},
      {"erase on time", cmdErase, kChipEraseUs, true},
      {"program, 1 us short", cmdProgramRow, kChipProgramUs - 1, false},
      {"program on time", cmdProgramRow, kChipProgramUs, true},
      {"read, 1 us short", cmdReadRow, kChipReadUs - 1, false},
      {"read on time", cmdReadRow, kChipReadUs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimChip chip(0x72);
    ChipDriver wire(chip);
    wire.Open();
    // Row 5 starts programmed to 0: erase and read then show whether they ran.
    wire.ShiftRow(Zeros(5));
    wire.Execute(cmdProgramRow, kChipProgramUs);
    ASSERT_EQ(chip.Cells()[5], Zeros(5));

    wire.ShiftRow(c.code == cmdProgramRow ? Zeros(6) : AddressRow(5));
    const uint64_t executing_edge_us = wire.now_us + 5 * 10 + 10;
    wire.Execute(c.code, c.gap_us);
    const FuseRow read = wire.ShiftRow(AddressRow(0));

    ASSERT_EQ(chip.Events().size(), 2u);
    const ChipEvent& event = chip.Events().back();
    EXPECT_EQ(event.completed, c.completed);
    EXPECT_EQ(event.time_us, executing_edge_us);
    if (c.code == cmdErase) {
      EXPECT_EQ(event.row, -1);
      EXPECT_EQ(chip.Cells()[5], c.completed ? AddressRow(5) : Zeros(5));
    } else if (c.code == cmdProgramRow) {
      EXPECT_EQ(event.row, 6);
      EXPECT_EQ(chip.Cells()[6], c.completed ? Zeros(6) : AddressRow(6));
    } else {
      EXPECT_EQ(event.row, 5);
      // A read that had no time leaves the data register as it was sent.
      EXPECT_EQ(read, c.completed ? Zeros(5) : AddressRow(5));
    }
  }
}

TEST(SimChip, RowAddressesPickTheRowAndHowManyCellsItStores) {
  // Cells 18..23 of the data register when a row of zeros is programmed.
  const struct {
    uint8_t address[6];
    int row;  // -1: no row
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0},   {{1, 0, 0, 0, 0, 0}, 1},  {{1, 1, 1, 0, 0, 0}, 7},
      {{0, 0, 1, 1, 0, 0}, 12},  {{1, 0, 1, 1, 0, 0}, -1}, {{1, 1, 1, 1, 0, 0}, -1},
      {{1, 1, 1, 1, 1, 0}, 13},  {{1, 1, 1, 1, 0, 1}, 14}, {{1, 1, 1, 1, 1, 1}, 15},
      {{0, 1, 0, 0, 1, 0}, 13},  // the upper rows ignore cells 18..21: they store them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SimChip chip(0x72);
    ChipDriver wire(chip);
    wire.Open();
    FuseRow data{};
    for (int k = 0; k < 6; ++k) data[18 + k] = c.address[k];
    wire.ShiftRow(data);
    wire.Execute(cmdProgramRow, kChipProgramUs);

    for (int r = 0; r < kFuseRows; ++r) {
      FuseRow expected = AddressRow(r);
      if (r == c.row) {
        for (int k = 0; k < SimChip::StoredCells(r); ++k) expected[k] = data[k];
      }
      EXPECT_EQ(chip.Cells()[r], expected) << "row " << r;
    }
    EXPECT_EQ(chip.Events().size(), c.row < 0 ? 0u : 1u);
  }
}

TEST(SimChip, ProgrammingOnlyClearsCellsAndEraseSetsThemAgain) {
  SimChip chip(0x72);
  ChipDriver wire(chip);
  wire.Open();
  FuseRow half = AddressRow(14);
  for (int c = 0; c < 11; ++c) half[c] = 0;
  wire.ShiftRow(half);
  wire.Execute(cmdProgramRow, kChipProgramUs);
  wire.ShiftRow(Zeros(14));
  wire.Execute(cmdProgramRow, kChipProgramUs);
  wire.ShiftRow(AddressRow(14));  // all ones: clears nothing
  wire.Execute(cmdProgramRow, kChipProgramUs);
  EXPECT_EQ(chip.Cells()[14], Zeros(14));

  wire.Execute(cmdErase, kChipEraseUs);
  EXPECT_EQ(chip.Cells()[14], AddressRow(14));
}

TEST(SimChip, AStuckCellKeepsItsValue) {
  SimChip chip(0x72);
  chip.StickCell(3, 7, 0);
  ChipDriver wire(chip);
  wire.Open();
  wire.Execute(cmdErase, kChipEraseUs);
  EXPECT_EQ(chip.Cells()[3][7], 0);
  EXPECT_EQ(chip.Cells()[3][6], 1);
}

TEST(SimChip, TheIdShiftsOutLeastSignificantBitFirstAfterAnIdleStep) {
  SimChip chip(0x71);
  ChipDriver wire(chip);
  wire.Idle();
  uint8_t id = 0;
  for (int k = 0; k < 8; ++k) {
    id = static_cast<uint8_t>(id | (chip.Reply() << k));
    wire.Pulse(0, 0);
  }
  EXPECT_EQ(id, 0x71);
  EXPECT_EQ(chip.Reply(), 1) << "an emptied ID register reads 1";
  wire.Idle();
  EXPECT_EQ(chip.Reply(), 1) << "an idle step reloads the ID (bit 0 of 0x71)";
}

}  // namespace
}  // namespace gds
