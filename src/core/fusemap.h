// SPDX-License-Identifier: GPL-3.0-or-later
// The chip image: 16 rows of 24 fuse cells, its constant template with the
// row address codes, and the two conversions between it and the Design,
// pure functions that keep nothing between calls. The names (FuseMap,
// FuseTemplate, BuildFuseMap, ...) are the system's own; the run's FuseMap,
// the image last built, read or loaded, is the app's to keep.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/design.h"

namespace gds {

constexpr int kFuseRows = 16;
constexpr int kFuseCells = 24;

using FuseRow = std::array<uint8_t, kFuseCells>;
// A whole image, such as the run's FuseMap.
using FuseImage = std::array<FuseRow, kFuseRows>;

// Where the design's 32 ID bits sit: cells 0..15 of row 11 hold bits
// 31..16, those of row 12 bits 15..0, the highest bit in cell 0.
constexpr int kIdHighRow = 11;
constexpr int kIdLowRow = 12;
constexpr int kIdCells = 16;

extern const FuseImage FuseTemplate;

void LoadTemplate(FuseImage& map);

// The image of `design`: the template with the design's crossings, ID bits
// and pin codes in their cells, all 384 written. The design is not altered.
FuseImage BuildFuseMap(const Design& design);

// Replaces the design's Matrix, PinModes and IdBits by what `map` holds,
// for the size the design's DeviceType already names; Changed and
// LabelMode are left alone.
void UnpackFuseMap(Design& design, const FuseImage& map);
// The design `image` holds for a chip of `device_type`: a cleared design
// (unchanged) with the image unpacked into it.
Design DesignOfImage(int16_t device_type, const FuseImage& image);

// What a fuse is to the codec: a cell of the template (1 in every image), a
// row's address code, a crossing, an ID bit, or one cell of a pin's
// three-cell code.
enum class FuseRole : uint8_t { Template, AddressCode, Crossing, IdBit, PinCode };
FuseRole RoleOfFuse(int row, int cell);

struct FusePlace {
  int row = 0;
  int cell = 0;
  int Number() const { return row * kFuseCells + cell; }  // a JEDEC file's fuse number
  bool operator==(const FusePlace&) const = default;
};

// The fuses of `image` that the design read from it (UnpackFuseMap for
// `device_type`) cannot hold: where the image that design makes differs
// from `image`, byte for byte, in row and cell order.
std::vector<FusePlace> UnheldFuses(int16_t device_type, const FuseImage& image);

// What such a fuse is, for messages: "a template cell", "a row's address
// code", "a chip place without a pin" (a crossing or pin code of a chip
// index the smaller chips leave without a pin: it mirrors a used one) or
// "a pin code the chip is never given" (the two codes no PinMode writes).
std::string_view UnheldFuseKind(int16_t device_type, FusePlace fuse);

}  // namespace gds
