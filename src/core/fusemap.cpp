// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/fusemap.h"

namespace gds {
namespace {

constexpr int kMatrixRows = 11;       // image rows 0..10 hold the crossing points
constexpr int kMatrixFirstCell = 5;   // chip column 10 ..
constexpr int kMatrixLastCell = 15;   // .. chip column 0
constexpr int kPinCodeRow = 13;       // rows 13, 14, 15 hold the three-cell pin codes
constexpr int kLeftPinBaseCell = 21;  // left chip pin p sits in cell 21 - p
// Every row ends in its address code, cells 18..23 (the decoder's "address
// cells"): the rows below the pin-code rows carry their number in binary
// in the first four, LSB first; the three pin-code rows are told apart by
// the last two under an all-ones number.
constexpr int kAddressFirstCell = 18;
constexpr int kAddressNumberBits = 4;
constexpr int kAddressPairCell = kAddressFirstCell + kAddressNumberBits;  // cells 22, 23

// Chip column 10 comes first in a row, chip column 0 last.
constexpr int ChipColumnOfCell(int cell) { return kMatrixLastCell - cell; }

constexpr FuseImage MakeTemplate() {
  FuseImage image{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kAddressFirstCell; ++c) image[r][c] = 1;
    if (r < kPinCodeRow) {
      for (int b = 0; b < kAddressNumberBits; ++b) image[r][kAddressFirstCell + b] = static_cast<uint8_t>((r >> b) & 1);
    } else {
      for (int b = 0; b < kAddressNumberBits; ++b) image[r][kAddressFirstCell + b] = 1;
      const int pair = r - kPinCodeRow + 1;  // 1, 2, 3
      image[r][kAddressPairCell] = static_cast<uint8_t>(pair & 1);
      image[r][kAddressPairCell + 1] = static_cast<uint8_t>((pair >> 1) & 1);
    }
  }
  return image;
}

// Cells of rows 13, 14 and 15 for each PinMode.
struct PinCodeCells {
  uint8_t row13, row14, row15;
};
constexpr PinCodeCells kPinCodes[kPinModeCount] = {
    {1, 1, 1},  // pmOpen
    {0, 1, 1},  // pmBuffer
    {0, 0, 1},  // pmInverter
    {0, 1, 0},  // pmVcc
    {0, 0, 0},  // pmGnd
    {1, 0, 1},  // pmWire
};

// Decoded mode for the three read-back cells as a 3-bit number
// (row 13 = bit 2, row 14 = bit 1, row 15 = bit 0). 110 and 100 are never
// written and read as open.
constexpr uint8_t kPinModeOfCode[8] = {
    pmGnd,       // 000
    pmInverter,  // 001
    pmVcc,       // 010
    pmBuffer,    // 011
    pmOpen,      // 100
    pmWire,      // 101
    pmOpen,      // 110
    pmOpen,      // 111
};

// A size that is not in the device table keeps the 11-wide layout as it is,
// as the largest chip (the first row) does.
const Relocation& RelocationFor(int16_t device_type) {
  const Device* device = DeviceOfType(device_type);
  return (device != nullptr ? device : &Devices().front())->relocation;
}

void WritePinCode(FuseImage& map, int cell, uint8_t mode) {
  const PinCodeCells& code = kPinCodes[mode <= pmWire ? mode : uint8_t{pmOpen}];
  map[kPinCodeRow][cell] = code.row13;
  map[kPinCodeRow + 1][cell] = code.row14;
  map[kPinCodeRow + 2][cell] = code.row15;
}

uint8_t ReadPinCode(const FuseImage& map, int cell) {
  const int code = (map[kPinCodeRow][cell] != 0 ? 4 : 0) | (map[kPinCodeRow + 1][cell] != 0 ? 2 : 0) |
                   (map[kPinCodeRow + 2][cell] != 0 ? 1 : 0);
  return kPinModeOfCode[code];
}

}  // namespace

constexpr FuseImage FuseTemplate = MakeTemplate();

void LoadTemplate(FuseImage& map) { map = FuseTemplate; }

namespace {

// The design's crossings and pin modes in chip order: the ispGDS18's and
// ispGDS14's blocks spread over the 11-wide layout. Lives for one
// conversion.
struct ChipOrder {
  uint8_t ChipMatrix[kMaxPins][kMaxPins] = {};
  uint8_t ChipPinModes[kSides][kMaxPins] = {};
};

ChipOrder ExpandLayout(const Design& design) {
  ChipOrder chip;
  const Relocation& reloc = RelocationFor(design.DeviceType);
  for (int p = 0; p < kMaxPins; ++p) {
    const int row = reloc.design_of_chip[p];
    for (int q = 0; q < kMaxPins; ++q) {
      chip.ChipMatrix[p][q] = design.Matrix[row][reloc.design_of_chip[q]];
    }
    for (int s = 0; s < kSides; ++s) chip.ChipPinModes[s][p] = design.PinModes[s][row];
  }
  return chip;
}

void CompactLayout(Design& design, const ChipOrder& chip) {
  const Relocation& reloc = RelocationFor(design.DeviceType);
  for (int k = 0; k < kMaxPins; ++k) {
    const int row = reloc.chip_of_design[k];
    for (int m = 0; m < kMaxPins; ++m) {
      design.Matrix[k][m] = chip.ChipMatrix[row][reloc.chip_of_design[m]];
    }
    for (int s = 0; s < kSides; ++s) design.PinModes[s][k] = chip.ChipPinModes[s][row];
  }
}

}  // namespace

FuseImage BuildFuseMap(const Design& design) {
  FuseImage map;
  LoadTemplate(map);
  const ChipOrder chip = ExpandLayout(design);

  // Chip column 10 comes first in a row, chip column 0 last.
  for (int r = 0; r < kMatrixRows; ++r) {
    for (int c = kMatrixFirstCell; c <= kMatrixLastCell; ++c) map[r][c] = chip.ChipMatrix[r][ChipColumnOfCell(c)];
  }
  // The ID as one 32-bit number, most significant bit first in each row.
  for (int c = 0; c < kIdCells; ++c) {
    map[kIdHighRow][c] = design.IdBits[31 - c];
    map[kIdLowRow][c] = design.IdBits[15 - c];
  }
  for (int p = 0; p < kMaxPins; ++p) {
    WritePinCode(map, p, chip.ChipPinModes[1][p]);
    WritePinCode(map, kLeftPinBaseCell - p, chip.ChipPinModes[0][p]);
  }
  return map;
}

void UnpackFuseMap(Design& design, const FuseImage& map) {
  ChipOrder chip;
  for (int r = 0; r < kMatrixRows; ++r) {
    for (int c = kMatrixFirstCell; c <= kMatrixLastCell; ++c) chip.ChipMatrix[r][ChipColumnOfCell(c)] = map[r][c];
  }
  for (int c = 0; c < kIdCells; ++c) {
    design.IdBits[31 - c] = map[kIdHighRow][c];
    design.IdBits[15 - c] = map[kIdLowRow][c];
  }
  for (int p = 0; p < kMaxPins; ++p) {
    chip.ChipPinModes[1][p] = ReadPinCode(map, p);
    chip.ChipPinModes[0][p] = ReadPinCode(map, kLeftPinBaseCell - p);
  }
  CompactLayout(design, chip);
}

namespace {

// The chip index a crossing or pin-code fuse belongs to, on each side it
// touches; -1 for a side it does not.
struct FusePins {
  int left = -1;
  int bottom = -1;
};

FusePins PinsOfFuse(int row, int cell) {
  switch (RoleOfFuse(row, cell)) {
    case FuseRole::Crossing:
      return {.left = row, .bottom = ChipColumnOfCell(cell)};
    case FuseRole::PinCode:
      return cell < kMaxPins ? FusePins{.bottom = cell} : FusePins{.left = kLeftPinBaseCell - cell};
    case FuseRole::Template:
    case FuseRole::AddressCode:
    case FuseRole::IdBit:
      break;
  }
  return {};
}

// A chip index has a pin of its own when the design index it takes is
// gathered back from it; the gaps of the smaller chips take copies.
bool HasPin(const Relocation& reloc, int place) {
  return place < 0 || reloc.chip_of_design[reloc.design_of_chip[place]] == place;
}

}  // namespace

FuseRole RoleOfFuse(int row, int cell) {
  if (row < kPinCodeRow && cell >= kAddressFirstCell) return FuseRole::AddressCode;
  if (row >= kPinCodeRow) return cell < kAddressPairCell ? FuseRole::PinCode : FuseRole::AddressCode;
  if (row == kIdHighRow || row == kIdLowRow) return cell < kIdCells ? FuseRole::IdBit : FuseRole::Template;
  return cell >= kMatrixFirstCell && cell <= kMatrixLastCell ? FuseRole::Crossing : FuseRole::Template;
}

Design DesignOfImage(int16_t device_type, const FuseImage& image) {
  Design design;
  ClearDesign(design);
  design.DeviceType = device_type;
  UnpackFuseMap(design, image);
  return design;
}

std::vector<FusePlace> UnheldFuses(int16_t device_type, const FuseImage& image) {
  const FuseImage held = BuildFuseMap(DesignOfImage(device_type, image));
  std::vector<FusePlace> unheld;
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      if (image[r][c] != held[r][c]) unheld.push_back({r, c});
    }
  }
  return unheld;
}

std::string_view UnheldFuseKind(int16_t device_type, FusePlace fuse) {
  switch (RoleOfFuse(fuse.row, fuse.cell)) {
    case FuseRole::Template:
      return "a template cell";
    case FuseRole::AddressCode:
      return "a row's address code";
    case FuseRole::Crossing:
    case FuseRole::PinCode:
    case FuseRole::IdBit:
      break;
  }
  const Relocation& reloc = RelocationFor(device_type);
  const FusePins pins = PinsOfFuse(fuse.row, fuse.cell);
  if (!HasPin(reloc, pins.left) || !HasPin(reloc, pins.bottom)) return "a chip place without a pin";
  // A crossing or an ID bit is copied as it is, so a held place leaves
  // only a pin code that decodes to another.
  return "a pin code the chip is never given";
}

}  // namespace gds
