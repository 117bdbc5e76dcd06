// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/sim_chip.h"

#include "isp/chip.h"

namespace gds {

namespace {

// Models the chip as a state machine clocked by rising edges. Drive finds the edge, and Edge first
// settles any pending execution through Finish, then acts on the mode and data levels. An
// executing edge only records what to do and when; the effect comes at the next edge, if enough
// time has passed. Erasing and programming change the cells and fire the callback, while a row
// read fills the data register. Time comes from the caller in microseconds.
uint64_t ExecutionUs(ChipEventKind kind) {
  switch (kind) {
    case ChipEventKind::Erase: return kChipEraseUs;
    case ChipEventKind::ProgramRow: return kChipProgramUs;
    case ChipEventKind::ReadRow: return kChipReadUs;
  }
  return kChipReadUs;
}

}  // namespace

SimChip::SimChip(uint8_t id_byte) : id_byte_(id_byte), id_register_(id_byte) {
  data_register_.fill(1);
  for (int r = 0; r < kFuseRows; ++r) {
    // Erased: every stored cell 1, and the row's own address code in the
    // cells it does not store, as a read returns them.
    cells_[r] = FuseTemplate[r];
  }
}

// Example: cells 18 to 21 holding 1, 0, 1, 0 with cells 22 and 23 at 0 give row 5. Cell 22 at 0
// and cell 23 at 1 give 12 + 2 = 14, whatever cells 18 to 21 hold. Low codes 13 to 15 give -1.
int SimChip::DecodeRow(const FuseRow& data) {
  const bool high = data[22] != 0;
  const bool top = data[23] != 0;
  if (!high && !top) {
    int row = 0;
    for (int b = 0; b < 4; ++b) row |= (data[18 + b] != 0 ? 1 : 0) << b;
    return row <= 12 ? row : -1;
  }
  return 12 + (high ? 1 : 0) + (top ? 2 : 0);
}

int SimChip::StoredCells(int row) { return row <= 12 ? 18 : 22; }

// Any nonzero value is stored as 1. Stuck cells are applied last so that they win over the image,
// and the change callback is not called.
void SimChip::LoadCells(const FuseImage& image) {
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < StoredCells(r); ++c) cells_[r][c] = image[r][c] != 0 ? 1 : 0;
  }
  ApplyStuckCells();
}

bool SimChip::Erased() const {
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < StoredCells(r); ++c) {
      if (cells_[r][c] == 0) return false;
    }
  }
  return true;
}

// Keeps one entry for each cell, so sticking the same cell again replaces its value. Row and cell
// index cells_ directly and must lie within it.
void SimChip::StickCell(int row, int cell, uint8_t value) {
  const StuckCell stuck{row, cell, static_cast<uint8_t>(value != 0 ? 1 : 0)};
  bool replaced = false;
  for (StuckCell& s : stuck_) {
    if (s.row != row || s.cell != cell) continue;
    s = stuck;
    replaced = true;
  }
  if (!replaced) stuck_.push_back(stuck);
  ApplyStuckCells();
}

void SimChip::ApplyStuckCells() {
  for (const StuckCell& s : stuck_) cells_[s.row][s.cell] = s.value;
}

uint8_t SimChip::Reply() const {
  if (state_ == State::Idle) return id_register_ & 1;
  return data_register_[0];
}

void SimChip::Drive(LineSet high, uint64_t now_us) {
  const bool rising = !last_lines_.Has(Line::Clock) && high.Has(Line::Clock);
  // Updated before Edge runs, so repeated calls with the clock still high make no further edges.
  last_lines_ = high;
  if (rising) Edge(high, now_us);
}

void SimChip::Edge(LineSet high, uint64_t now_us) {
  // Has to come first: a completed read loads the data register, which this same edge may then
  // shift.
  Finish(now_us);
  const uint8_t data = high.Has(Line::Data) ? 1 : 0;
  if (high.Has(Line::Mode)) {
    if (data == 0) {
      state_ = State::Idle;
      id_register_ = id_byte_;
    } else {
      state_ = state_ == State::Shift ? State::Execute : State::Shift;
    }
    return;
  }
  switch (state_) {
    case State::Idle:
      // Past bit 7 the register has emptied and reads 1.
      id_register_ = static_cast<uint8_t>((id_register_ >> 1) | 0x80);
      break;
    case State::Shift:
      // Bits enter at bit 4 and move down, so after five edges the first is bit 0: 1, 0, 0, 0, 0
      // ends as 0x01.
      instruction_ = static_cast<uint8_t>(((instruction_ >> 1) | (data << 4)) & 0x1F);
      break;
    case State::Execute: {
      if (instruction_ == cmdShiftRow) {
        // Copies in ascending order, so each cell is read before it is overwritten.
        for (int c = 0; c + 1 < kFuseCells; ++c) data_register_[c] = data_register_[c + 1];
        data_register_[kFuseCells - 1] = data;
        break;
      }
      Pending next;
      next.time_us = now_us;
      next.data = data_register_;
      if (instruction_ == cmdErase) {
        next.kind = ChipEventKind::Erase;
      } else if (instruction_ == cmdProgramRow || instruction_ == cmdReadRow) {
        next.kind = instruction_ == cmdProgramRow ? ChipEventKind::ProgramRow : ChipEventKind::ReadRow;
        next.row = DecodeRow(data_register_);
        if (next.row < 0) break;  // no such row: nothing happens
      } else {
        break;  // an instruction the chip does not know
      }
      pending_ = next;
      break;
    }
  }
}

// The edge after an executing edge ends the execution: done if it had its
// time, abandoned otherwise.
void SimChip::Finish(uint64_t now_us) {
  if (!pending_) return;
  const Pending done = *pending_;
  pending_.reset();
  // Example: a row program started at 1,000,000 us completes if the next edge comes at 1,070,000
  // us or later.
  const bool completed = now_us - done.time_us >= ExecutionUs(done.kind);
  events_.push_back({done.kind, done.row, done.time_us, completed});
  if (!completed) return;
  switch (done.kind) {
    case ChipEventKind::Erase:
      for (int r = 0; r < kFuseRows; ++r) {
        for (int c = 0; c < StoredCells(r); ++c) cells_[r][c] = 1;
      }
      break;
    case ChipEventKind::ProgramRow:
      for (int c = 0; c < StoredCells(done.row); ++c) cells_[done.row][c] &= done.data[c];
      break;
    case ChipEventKind::ReadRow:
      for (int c = 0; c < StoredCells(done.row); ++c) data_register_[c] = cells_[done.row][c];
      return;  // the stored cells did not change
  }
  // Comes before the callback so that whoever reads the cells there sees the stuck values.
  ApplyStuckCells();
  if (cells_changed_) cells_changed_();
}

}  // namespace gds
