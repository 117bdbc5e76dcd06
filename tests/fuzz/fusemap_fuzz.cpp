// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary images and designs through the fuse map codec, for every chip
// size. Input: a selector byte (0: ispGDS22, 1: ispGDS18, 2: ispGDS14, 3: a
// raw DeviceType from the next two bytes, which the codec must survive),
// then 384 image cells, then a design (121 matrix bytes, 22 pin modes, 32 ID
// bytes); bytes past the end of the input count as 0.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"

namespace gds::fuzz {
namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// For each chip index, the chip index that holds the same design entry and
// has a pin of its own: the chip indices without a pin must mirror it.
struct Owners {
  int8_t of[kMaxPins];
};
constexpr Owners kOwners22 = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
constexpr Owners kOwners18 = {{0, 1, 2, 3, 6, 7, 6, 7, 8, 9, 10}};
constexpr Owners kOwners14 = {{0, 1, 2, 7, 8, 9, 10, 7, 8, 9, 10}};

const Owners& OwnersFor(int16_t device_type) {
  return device_type == 18 ? kOwners18 : device_type == 14 ? kOwners14 : kOwners22;
}

// Image cell of chip row r, chip column q.
constexpr int MatrixCell(int q) { return 15 - q; }

bool IsMatrixCell(int r, int c) { return r <= 10 && c >= 5 && c <= 15; }
bool IsIdCell(int r, int c) { return (r == 11 || r == 12) && c <= 15; }
bool IsPinCodeCell(int r, int c) { return r >= 13 && c <= 21; }

uint8_t PinCodeOf(const FuseImage& map, int cell) {
  return static_cast<uint8_t>((map[13][cell] != 0 ? 4 : 0) | (map[14][cell] != 0 ? 2 : 0) | (map[15][cell] != 0 ? 1 : 0));
}

// What BuildFuseMap must make of any design.
void RequireBuiltImage(const FuseImage& map, int16_t device_type) {
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      if (IsMatrixCell(r, c) || IsIdCell(r, c) || IsPinCodeCell(r, c)) continue;
      Require(map[r][c] == FuseTemplate[r][c], "template cells and row addresses are kept");
    }
  }
  for (int c = 0; c <= 21; ++c) {
    for (int r = 13; r <= 15; ++r) Require(map[r][c] <= 1, "pin codes are written as 0 or 1");
    const uint8_t code = PinCodeOf(map, c);
    Require(code != 0b110 && code != 0b100, "only the six pin codes are written");
  }
  const Owners& owners = OwnersFor(device_type);
  for (int p = 0; p < kMaxPins; ++p) {
    for (int q = 0; q < kMaxPins; ++q) {
      Require(map[p][MatrixCell(q)] == map[owners.of[p]][MatrixCell(owners.of[q])],
              "crossings without a pin of their own mirror the ones they copy");
    }
    Require(PinCodeOf(map, p) == PinCodeOf(map, owners.of[p]), "bottom pins without a pin of their own mirror");
    Require(PinCodeOf(map, 21 - p) == PinCodeOf(map, 21 - owners.of[p]), "left pins without a pin of their own mirror");
  }
}

void CheckImageFirst(const FuseImage& image, int16_t device_type) {
  FuseImage fuse_map{};
  fuse_map = image;
  Design design;
  design.DeviceType = device_type;
  UnpackFuseMap(design, fuse_map);
  Require(fuse_map == image, "unpacking leaves the image alone");
  Require(design.DeviceType == device_type, "unpacking keeps the device type");
  for (const auto& side : design.PinModes) {
    for (const uint8_t mode : side) Require(mode <= pmWire, "every unpacked pin mode is 0..5");
  }
  for (int c = 0; c < 16; ++c) {
    Require(design.IdBits[31 - c] == image[11][c] && design.IdBits[15 - c] == image[12][c],
            "the ID cells are taken as they are");
  }
  if (!ValidDeviceType(device_type)) {
    fuse_map = BuildFuseMap(design);  // must not fault either
    return;
  }

  fuse_map = BuildFuseMap(design);
  const FuseImage first = fuse_map;
  RequireBuiltImage(first, device_type);
  if (device_type == 22) {
    // Nothing is relocated: the matrix and ID cells come back unchanged, the
    // pin codes as the modes they decode to.
    for (int r = 0; r < kFuseRows; ++r) {
      for (int c = 0; c < kFuseCells; ++c) {
        if (IsMatrixCell(r, c) || IsIdCell(r, c)) Require(first[r][c] == image[r][c], "cells come back unchanged");
      }
    }
  }

  Design again;
  again.DeviceType = device_type;
  UnpackFuseMap(again, fuse_map);
  Require(SameActiveEntries(design, again), "unpack, build, unpack gives back every active entry");
  fuse_map = BuildFuseMap(again);
  Require(fuse_map == first, "a second round trip gives the same image");
}

void CheckDesignFirst(const Design& design) {
  FuseImage fuse_map = BuildFuseMap(design);
  if (!ValidDeviceType(design.DeviceType)) return;
  RequireBuiltImage(fuse_map, design.DeviceType);

  Design back;
  back.DeviceType = design.DeviceType;
  UnpackFuseMap(back, fuse_map);
  // Modes above 5 are written as open.
  Design expected = design;
  for (auto& side : expected.PinModes) {
    for (uint8_t& mode : side) {
      if (mode > pmWire) mode = pmOpen;
    }
  }
  Require(SameActiveEntries(expected, back), "build then unpack gives back every active entry");
}

void CheckInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t selector = in.Next() % 4;
  int16_t device_type = 22;
  if (selector == 1) device_type = 18;
  if (selector == 2) device_type = 14;
  if (selector == 3) {
    const uint8_t low = in.Next();
    device_type = static_cast<int16_t>(low | (in.Next() << 8));
  }
  FuseImage image;
  for (FuseRow& row : image) {
    for (uint8_t& cell : row) cell = in.Next();
  }
  CheckImageFirst(image, device_type);

  Design design;
  design.DeviceType = device_type;
  for (auto& row : design.Matrix) {
    for (uint8_t& cell : row) cell = in.Next();
  }
  for (auto& side : design.PinModes) {
    for (uint8_t& mode : side) mode = in.Next();
  }
  for (uint8_t& bit : design.IdBits) bit = in.Next();
  CheckDesignFirst(design);
}

}  // namespace
}  // namespace gds::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gds::fuzz::CheckInput(data, size);
  return 0;
}
