/*
 * Simulates the programming cable and the chip at its end, so code that bit-bangs a parallel port
 * can run without hardware. A data write reaches the chip, whose state machine acts only on rising
 * clock edges; a status read returns the chip's current output bit along with the sense loop.
 * Erase, program and read start on one edge and take effect on the next, provided enough time of
 * the Timebase has passed between them. A completed erase or program fires a callback that saves
 * the cells to a text file, which the constructor reads back.
 */
#include "platform/sim_cable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace gds {

namespace {

constexpr char kCellsFileHeader[] = "gds-sim-chip 1";
// Status bits the cable does not use: their pins float high.
constexpr uint8_t kUnusedStatusBits = static_cast<uint8_t>(~(SenseIn | ReplyLine));

// The address code that names row `row` in cells 18..23.
void WriteAddress(int row, ChipRow& cells) {
  // Row 5 gives cells 18..21 = 1,0,1,0, lowest bit first, with 22 and 23 at 0. Rows 13 to 15 are
  // told apart by cells 22 and 23 alone, which leaves their cells 18..21 free to store data.
  if (row <= 12) {
    for (int b = 0; b < 4; ++b) cells[18 + b] = static_cast<uint8_t>((row >> b) & 1);
    cells[22] = 0;
    cells[23] = 0;
  } else {
    const int code = row - 12;  // 1, 2, 3 for rows 13, 14, 15
    cells[22] = static_cast<uint8_t>(code & 1);
    cells[23] = static_cast<uint8_t>((code >> 1) & 1);
  }
}

// The least time that must pass between the edge that starts an operation and the next edge for it
// to count as done.
uint64_t ExecutionUs(ChipEventKind kind) {
  switch (kind) {
    case ChipEventKind::Erase: return kChipEraseUs;
    case ChipEventKind::ProgramRow: return kChipProgramUs;
    case ChipEventKind::ReadRow: return kChipReadUs;
  }
  return kChipReadUs;
}

std::string ChipName(int chip_type) { return "ispGDS" + std::to_string(chip_type); }

}  // namespace

uint8_t ChipIdByte(int chip_type) {
  switch (chip_type) {
    case 22: return 0x72;
    case 18: return 0x71;
    case 14: return 0x70;
    default: return 0xFF;
  }
}

// ---------------------------------------------------------------- SimChip

SimChip::SimChip(uint8_t id_byte) : id_byte_(id_byte), id_register_(id_byte) {
  // The address cells are written once here. Loading, erasing and programming stay within
  // StoredCells, so they leave the addresses alone.
  data_register_.fill(1);
  for (int r = 0; r < kChipRows; ++r) {
    cells_[r].fill(1);
    WriteAddress(r, cells_[r]);
  }
}

// Inverse of WriteAddress. With cells 22 and 23 both 0 the four bits could name 13 to 15, and
// these codes are refused with -1; with both at 1 the row is 12 + 1 + 2 = 15.
int SimChip::DecodeRow(const ChipRow& data) {
  const bool high = data[22] != 0;
  const bool top = data[23] != 0;
  if (!high && !top) {
    int row = 0;
    for (int b = 0; b < 4; ++b) row |= (data[18 + b] != 0 ? 1 : 0) << b;
    return row <= 12 ? row : -1;
  }
  return 12 + (high ? 1 : 0) + (top ? 2 : 0);
}

// The cells from this index up to 23 hold the row's address, not data.
int SimChip::StoredCells(int row) { return row <= 12 ? 18 : 22; }

void SimChip::LoadCells(const ChipImage& image) {
  for (int r = 0; r < kChipRows; ++r) {
    for (int c = 0; c < StoredCells(r); ++c) cells_[r][c] = image[r][c] != 0 ? 1 : 0;
  }
  ApplyStuckCells();
}

void SimChip::StickCell(int row, int cell, uint8_t value) {
  stuck_.push_back({row, cell, static_cast<uint8_t>(value != 0 ? 1 : 0)});
  ApplyStuckCells();
}

// Must run after every change to the cells, so that a stuck cell keeps its value whatever was
// loaded, erased or programmed.
void SimChip::ApplyStuckCells() {
  for (const Stuck& s : stuck_) cells_[s.row][s.cell] = s.value;
}

// The lowest ID bit can be read before any clock. For 0x72 the replies are 0,1,0,0,1,1,1,0, with
// one clock between each.
uint8_t SimChip::Reply() const {
  if (state_ == State::Idle) return id_register_ & 1;
  return data_register_[0];
}

// Data and mode are sampled from the same write that raises the clock. A falling edge only updates
// the remembered level.
void SimChip::Drive(uint8_t lines, uint64_t now_us) {
  const bool rising = (last_lines_ & ClockLine) == 0 && (lines & ClockLine) != 0;
  last_lines_ = lines;
  if (rising) Edge(lines, now_us);
}

void SimChip::Edge(uint8_t lines, uint64_t now_us) {
  // Comes first because any edge, a mode edge too, ends the operation in progress; a finished read
  // must fill the data register before this edge can shift it.
  Finish(now_us);
  const uint8_t data = (lines & DataLine) != 0 ? 1 : 0;
  if ((lines & ModeLine) != 0) {
    if (data == 0) {
      state_ = State::Idle;
      id_register_ = id_byte_;
    } else {
      // From Idle the first such edge leads to Shift, and further ones alternate between Execute
      // and Shift.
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
      // Five bits, lowest first: each enters at bit 4 and moves down, so 1,0,0,0,0 ends as 1. More
      // than five edges keep the last five.
      instruction_ = static_cast<uint8_t>(((instruction_ >> 1) | (data << 4)) & 0x1F);
      break;
    case State::Execute: {
      if (instruction_ == kChipShiftRow) {
        // Cell 0 leaves through Reply while the new bit enters at cell 23, so 24 edges replace the
        // whole row and the first bit sent ends in cell 0.
        for (int c = 0; c + 1 < kChipRowCells; ++c) data_register_[c] = data_register_[c + 1];
        data_register_[kChipRowCells - 1] = data;
        break;
      }
      Pending next;
      next.time_us = now_us;
      // A copy of the register, so the row and data are those present at the starting edge.
      next.data = data_register_;
      if (instruction_ == kChipErase) {
        next.kind = ChipEventKind::Erase;
      } else if (instruction_ == kChipProgramRow || instruction_ == kChipReadRow) {
        next.kind = instruction_ == kChipProgramRow ? ChipEventKind::ProgramRow : ChipEventKind::ReadRow;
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
  // Cleared before the outcome is known, so an operation cut short is logged as incomplete and
  // never resumed.
  pending_.reset();
  const bool completed = now_us - done.time_us >= ExecutionUs(done.kind);
  events_.push_back({done.kind, done.row, done.time_us, completed});
  if (!completed) return;
  switch (done.kind) {
    case ChipEventKind::Erase:
      for (int r = 0; r < kChipRows; ++r) {
        for (int c = 0; c < StoredCells(r); ++c) cells_[r][c] = 1;
      }
      break;
    case ChipEventKind::ProgramRow:
      // Programming can only turn a 1 into a 0; a cell already at 0 stays 0 until an erase.
      for (int c = 0; c < StoredCells(done.row); ++c) cells_[done.row][c] &= done.data[c];
      break;
    case ChipEventKind::ReadRow:
      // The address cells keep what was shifted in, since only stored cells are copied.
      for (int c = 0; c < StoredCells(done.row); ++c) data_register_[c] = cells_[done.row][c];
      return;  // the stored cells did not change
  }
  ApplyStuckCells();
  // Called after the stuck cells are restored, so the listener sees the cells as they would read.
  if (cells_changed_) cells_changed_();
}

// ---------------------------------------------------------------- SimCable

SimCable::SimCable(Timebase& time, int chip_type, std::string cells_path, CableWarning warn)
    : time_(time), cells_path_(std::move(cells_path)), warn_(std::move(warn)) {
  // Any other type leaves the socket empty: the reply line then reads 1 and no cells file is
  // touched.
  if (chip_type == 22 || chip_type == 18 || chip_type == 14) chip_.emplace(ChipIdByte(chip_type));
  if (!chip_ || cells_path_.empty()) return;
  ChipImage image{};
  std::string error;
  switch (ReadCellsFile(cells_path_, image, error)) {
    case CellsFileResult::Loaded:
      chip_->LoadCells(image);
      break;
    case CellsFileResult::Missing:
      break;  // a new chip: erased
    case CellsFileResult::Bad:
      if (warn_) warn_(error + "; the simulated chip starts erased");
      break;
  }
  // Set only after loading, and it captures this, so the callback is valid only while this object
  // stays in place.
  chip_->OnCellsChanged([this] { SaveCells(); });
}

void SimCable::SaveCells() {
  std::string error;
  // The write comes first in the condition, so every change is still tried after a failure; only
  // the warning is limited to one.
  if (WriteCellsFile(cells_path_, chip_->Cells(), error) || save_warned_) return;
  save_warned_ = true;
  if (warn_) warn_(error + "; the simulated chip's cells are not kept");
}

uint8_t SimCable::In(uint16_t address) {
  if (address == kBase) return data_;
  if (address != kBase + kStatusOffset) return 0xFF;
  if (!Plugged()) return 0xFF;
  uint8_t status = kUnusedStatusBits;
  if ((data_ & SenseOut) != 0) status |= SenseIn;
  uint8_t reply = chip_ ? chip_->Reply() : 1;  // no chip: the line is pulled up
  // Overrides the chip's reply with a level that changes on every status read.
  if (reply_flipping_) {
    flip_level_ ^= 1;
    reply = flip_level_;
  }
  if (reply != 0) status |= ReplyLine;
  return status;
}

void SimCable::Out(uint16_t address, uint8_t value) {
  if (address != kBase) return;  // the control register drives nothing the cable uses
  data_ = value;
  // While unplugged the write is still latched for reading back, but the chip sees no edge.
  if (chip_ && Plugged()) chip_->Drive(value, time_.NowUs());
}

std::string SimCable::Describe() const {
  if (!chip_) return "Cable: simulated, no chip";
  switch (chip_->IdByte()) {
    case 0x72: return "Cable: simulated " + ChipName(22);
    case 0x71: return "Cable: simulated " + ChipName(18);
    default: return "Cable: simulated " + ChipName(14);
  }
}

// ---------------------------------------------------------------- cells file

CellsFileResult ReadCellsFile(const std::string& path, ChipImage& image, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // No file yet is a normal start, so it is kept apart from a file that exists but cannot be
    // opened.
    if (errno == ENOENT) return CellsFileResult::Missing;
    error = path + ": " + std::strerror(errno);
    return CellsFileResult::Bad;
  }
  std::string text;
  char buffer[512];
  size_t got = 0;
  // A cells file is 415 bytes; anything much longer is not one.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 4096) text.append(buffer, got);
  std::fclose(file);

  std::istringstream in(text);
  std::string line;
  // The match is exact, so a carriage return at the end of the line makes the file Bad.
  if (!std::getline(in, line) || line != kCellsFileHeader) {
    error = path + ": not a simulated chip's cells file";
    return CellsFileResult::Bad;
  }
  for (int r = 0; r < kChipRows; ++r) {
    if (!std::getline(in, line) || line.size() != kChipRowCells ||
        line.find_first_not_of("01") != std::string::npos) {
      error = path + ": line " + std::to_string(r + 2) + " is not 24 cells of 0 or 1";
      return CellsFileResult::Bad;
    }
    for (int c = 0; c < kChipRowCells; ++c) image[r][c] = line[c] == '1' ? 1 : 0;
  }
  return CellsFileResult::Loaded;
}

bool WriteCellsFile(const std::string& path, const ChipImage& image, std::string& error) {
  std::string text = std::string(kCellsFileHeader) + "\n";
  for (const ChipRow& row : image) {
    for (uint8_t cell : row) text += cell != 0 ? '1' : '0';
    text += '\n';
  }
  // Written beside the target and renamed at the end, so a failed write leaves the previous cells
  // file as it was.
  const std::string temp = path + ".tmp";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) {
    error = temp + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closing flushes the buffered text, so a full disk may show up only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = temp + ": cannot write";
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace gds
