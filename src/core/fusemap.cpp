#include "core/fusemap.h"

namespace gds {
namespace {

constexpr int kMatrixRows = 11;       // image rows 0..10 hold the crossing points
constexpr int kMatrixFirstCell = 5;   // chip column 10 ..
constexpr int kMatrixLastCell = 15;   // .. chip column 0
constexpr int kIdHighRow = 11;        // ID bits 31..16
constexpr int kIdLowRow = 12;         // ID bits 15..0
constexpr int kIdCells = 16;
constexpr int kPinCodeRow = 13;       // rows 13, 14, 15 hold the three-cell pin codes
constexpr int kLeftPinBaseCell = 21;  // left chip pin p sits in cell 21 - p

constexpr FuseImage MakeTemplate() {
  FuseImage image{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < 18; ++c) image[r][c] = 1;
    // The row address code every row carries: rows 0..12 in binary in
    // cells 18..21 (LSB first); the three pin-code rows are told apart by
    // cells 22 and 23 under an all-ones code.
    if (r <= 12) {
      for (int b = 0; b < 4; ++b) image[r][18 + b] = static_cast<uint8_t>((r >> b) & 1);
    } else {
      for (int b = 0; b < 4; ++b) image[r][18 + b] = 1;
      const int pair = r - 12;  // 1, 2, 3
      image[r][22] = static_cast<uint8_t>(pair & 1);
      image[r][23] = static_cast<uint8_t>((pair >> 1) & 1);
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

void ExpandLayout(const Design& design, FuseCodec& codec) {
  const Relocation& reloc = RelocationFor(design.DeviceType);
  for (int p = 0; p < kMaxPins; ++p) {
    const int row = reloc.design_of_chip[p];
    for (int q = 0; q < kMaxPins; ++q) {
      codec.ChipMatrix[p][q] = design.Matrix[row][reloc.design_of_chip[q]];
    }
    for (int s = 0; s < kSides; ++s) codec.ChipPinModes[s][p] = design.PinModes[s][row];
  }
}

void CompactLayout(Design& design, const FuseCodec& codec) {
  const Relocation& reloc = RelocationFor(design.DeviceType);
  for (int k = 0; k < kMaxPins; ++k) {
    const int row = reloc.chip_of_design[k];
    for (int m = 0; m < kMaxPins; ++m) {
      design.Matrix[k][m] = codec.ChipMatrix[row][reloc.chip_of_design[m]];
    }
    for (int s = 0; s < kSides; ++s) design.PinModes[s][k] = codec.ChipPinModes[s][row];
  }
}

void BuildFuseMap(const Design& design, FuseCodec& codec) {
  FuseImage& map = codec.FuseMap;
  LoadTemplate(map);
  ExpandLayout(design, codec);

  // Chip column 10 comes first in a row, chip column 0 last.
  for (int r = 0; r < kMatrixRows; ++r) {
    for (int c = kMatrixFirstCell; c <= kMatrixLastCell; ++c) map[r][c] = codec.ChipMatrix[r][15 - c];
  }
  // The ID as one 32-bit number, most significant bit first in each row.
  for (int c = 0; c < kIdCells; ++c) {
    map[kIdHighRow][c] = design.IdBits[31 - c];
    map[kIdLowRow][c] = design.IdBits[15 - c];
  }
  for (int p = 0; p < kMaxPins; ++p) {
    WritePinCode(map, p, codec.ChipPinModes[1][p]);
    WritePinCode(map, kLeftPinBaseCell - p, codec.ChipPinModes[0][p]);
  }
}

void UnpackFuseMap(Design& design, FuseCodec& codec) {
  const FuseImage& map = codec.FuseMap;
  for (int r = 0; r < kMatrixRows; ++r) {
    for (int c = kMatrixFirstCell; c <= kMatrixLastCell; ++c) codec.ChipMatrix[r][15 - c] = map[r][c];
  }
  for (int c = 0; c < kIdCells; ++c) {
    design.IdBits[31 - c] = map[kIdHighRow][c];
    design.IdBits[15 - c] = map[kIdLowRow][c];
  }
  for (int p = 0; p < kMaxPins; ++p) {
    codec.ChipPinModes[1][p] = ReadPinCode(map, p);
    codec.ChipPinModes[0][p] = ReadPinCode(map, kLeftPinBaseCell - p);
  }
  CompactLayout(design, codec);
}

}  // namespace gds
