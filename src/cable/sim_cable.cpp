#include "cable/sim_cable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <sstream>

#include "core/device.h"
#include "os/files.h"

namespace gds {

namespace {

constexpr char kCellsFileHeader[] = "gds-sim-chip 1";
// Status bits the cable does not use: their pins float high.
constexpr uint8_t kUnusedStatusBits = static_cast<uint8_t>(~(SenseIn | ReplyLine));

}  // namespace

// ---------------------------------------------------------------- SimCable

SimCable::SimCable(Timebase& time, int chip_type, std::string cells_path, CableWarning warn)
    : time_(time), cells_path_(std::move(cells_path)), warn_(std::move(warn)) {
  if (const Device* device = DeviceOfType(static_cast<int16_t>(chip_type))) chip_.emplace(device->id_byte);
  if (!chip_ || cells_path_.empty()) return;
  FuseImage image{};
  const CellsFileRead read = ReadCellsFile(cells_path_, image);
  switch (read.result) {
    case CellsFileResult::Loaded:
      chip_->LoadCells(image);
      break;
    case CellsFileResult::Missing:
      break;  // a new chip: erased
    case CellsFileResult::Bad:
      if (warn_) warn_(read.error + "; the simulated chip starts erased");
      break;
  }
  chip_->OnCellsChanged([this] { SaveCells(); });
}

void SimCable::SaveCells() {
  const Status saved = WriteCellsFile(cells_path_, chip_->Cells());
  if (saved.ok || save_warned_) return;
  save_warned_ = true;
  if (warn_) warn_(saved.error + "; the simulated chip's cells are not kept");
}

uint8_t SimCable::In(uint16_t address) {
  if (address == kBase) return data_;
  if (address != kBase + kStatusOffset) return 0xFF;
  if (!Plugged()) return 0xFF;
  uint8_t status = kUnusedStatusBits;
  if ((data_ & SenseOut) != 0) status |= SenseIn;
  uint8_t reply = chip_ ? chip_->Reply() : 1;  // no chip: the line is pulled up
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
  if (chip_ && Plugged()) chip_->Drive(value, time_.NowUs());
}

std::string SimCable::Describe() const {
  if (!chip_) return "Cable: simulated, no chip";
  const Device* device = DeviceOfIdByte(chip_->IdByte());
  return std::string("Cable: simulated ") + (device != nullptr ? device->name : "chip");
}

// ---------------------------------------------------------------- cells file

CellsFileRead ReadCellsFile(const std::string& path, FuseImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return {CellsFileResult::Missing, {}};
    return {CellsFileResult::Bad, path + ": " + std::strerror(errno)};
  }
  std::string text;
  char buffer[512];
  size_t got = 0;
  // A cells file is 415 bytes; anything much longer is not one.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 4096) text.append(buffer, got);
  std::fclose(file);

  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kCellsFileHeader) {
    return {CellsFileResult::Bad, path + ": not a simulated chip's cells file"};
  }
  for (int r = 0; r < kFuseRows; ++r) {
    if (!std::getline(in, line) || line.size() != kFuseCells ||
        line.find_first_not_of("01") != std::string::npos) {
      return {CellsFileResult::Bad, path + ": line " + std::to_string(r + 2) + " is not 24 cells of 0 or 1"};
    }
    for (int c = 0; c < kFuseCells; ++c) image[r][c] = line[c] == '1' ? 1 : 0;
  }
  return {CellsFileResult::Loaded, {}};
}

Status WriteCellsFile(const std::string& path, const FuseImage& image) {
  std::string text = std::string(kCellsFileHeader) + "\n";
  for (const FuseRow& row : image) {
    for (uint8_t cell : row) text += cell != 0 ? '1' : '0';
    text += '\n';
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  switch (WriteFileAtomically(path, std::span<const uint8_t>(bytes, text.size()))) {
    case SaveResult::Saved:
      return Status{};
    case SaveResult::CannotCreate:
      return Status::Failed(path + ": cannot be created or replaced");
    case SaveResult::WriteFailed:
      return Status::Failed(path + ": cannot write");
  }
  return Status::Failed(path + ": cannot write");
}

}  // namespace gds
