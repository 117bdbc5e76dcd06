// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated chip: our own model of the ispGDS family as the programming
// scripts see it, built to answer them as a real chip would:
// - It acts on the rising edge of ClockLine. With ModeLine 1, DataLine 0
//   resets it to IDLE (and reloads its ID register); DataLine 1 advances
//   IDLE -> SHIFT -> EXECUTE -> SHIFT -> EXECUTE ...
// - With ModeLine 0 in IDLE the ID register shifts out on ReplyLine, bit 0
//   first; in SHIFT a 5-bit instruction shifts in, the first bit becoming
//   bit 0; in EXECUTE the instruction acts on each edge: cmdShiftRow moves
//   the 24-cell data register one cell (DataLine enters at cell 23, cell 0
//   shows on ReplyLine), the others start their execution.
// - An execution needs its time: the next rising edge must come at least
//   500 ms (erase), 70 ms (program) or 1 ms (read) after the executing edge,
//   or it is abandoned and the cells stay as they were.
// - Rows are named by the address cells of the data register: cells 22, 23
//   = 0 0 with cells 18..21 holding 0..12 (cell 18 the low bit) name rows
//   0..12, which store cells 0..17; 1 0, 0 1 and 1 1 name rows 13, 14, 15,
//   which store cells 0..21. Any other address does nothing. A row read
//   leaves the address cells of the data register as they were shifted in.
// - Erasing sets every stored cell to 1; programming can only clear cells
//   (a 0 in the data register clears the cell, a 1 leaves it), as in the
//   chip's floating-gate cells. A new chip is erased.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/fusemap.h"
#include "isp/cable.h"

namespace gds {

// Execution times the chip needs before its next clock edge.
constexpr uint64_t kChipEraseUs = 500'000;
constexpr uint64_t kChipProgramUs = 70'000;
constexpr uint64_t kChipReadUs = 1'000;

enum class ChipEventKind : uint8_t { Erase, ProgramRow, ReadRow };

// A cell that always holds `value`, whatever is erased or programmed: a
// chip that fails its verify.
struct StuckCell {
  int row = 0;
  int cell = 0;
  uint8_t value = 0;
  bool operator==(const StuckCell&) const = default;
};

struct ChipEvent {
  ChipEventKind kind = ChipEventKind::Erase;
  int row = -1;            // -1 for an erase
  uint64_t time_us = 0;    // the executing clock edge
  bool completed = false;  // false: the next edge came too soon, nothing changed
  bool operator==(const ChipEvent&) const = default;
};

class SimChip {
 public:
  explicit SimChip(uint8_t id_byte);

  // The lines that are high as the cable now drives them, at time now_us;
  // the chip sees data, clock and mode.
  void Drive(LineSet high, uint64_t now_us);
  // The level the chip puts on ReplyLine: 0 or 1.
  uint8_t Reply() const;
  uint8_t IdByte() const { return id_byte_; }

  // Every row as a read of it returns it: the stored cells and, in the
  // others, the row's own address code.
  const FuseImage& Cells() const { return cells_; }
  // Takes the stored cells of every row from `image`; the rest is ignored.
  void LoadCells(const FuseImage& image);
  // Every stored cell 1, as a new chip's.
  bool Erased() const;
  // A cell that always holds `value`, whatever is erased or programmed.
  void StickCell(int row, int cell, uint8_t value);
  const std::vector<StuckCell>& StuckCells() const { return stuck_; }
  // Every execution the chip saw, in order; with its time and outcome.
  const std::vector<ChipEvent>& Events() const { return events_; }
  // Called after an erase or a row program changed the stored cells.
  void OnCellsChanged(std::function<void()> callback) { cells_changed_ = std::move(callback); }

  // The row the address cells of `data` name, or -1.
  static int DecodeRow(const FuseRow& data);
  // How many cells, from cell 0, a row stores: 18 or 22.
  static int StoredCells(int row);

 private:
  enum class State : uint8_t { Idle, Shift, Execute };
  struct Pending {
    ChipEventKind kind = ChipEventKind::Erase;
    int row = -1;
    uint64_t time_us = 0;
    FuseRow data{};
  };

  void Edge(LineSet high, uint64_t now_us);
  void Finish(uint64_t now_us);
  void ApplyStuckCells();

  uint8_t id_byte_;
  State state_ = State::Idle;
  LineSet last_lines_;
  uint8_t id_register_ = 0;
  uint8_t instruction_ = 0;
  FuseRow data_register_{};
  FuseImage cells_{};
  std::optional<Pending> pending_;
  std::vector<StuckCell> stuck_;
  std::vector<ChipEvent> events_;
  std::function<void()> cells_changed_;
};

}  // namespace gds
