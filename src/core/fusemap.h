// SPDX-License-Identifier: GPL-3.0-or-later
// The chip image: 16 rows of 24 fuse cells, its constant template with the
// row address codes, and the two conversions between it and the Design,
// pure functions that keep nothing between calls. The names (FuseMap,
// FuseTemplate, BuildFuseMap, ...) are the system's own; the run's FuseMap,
// the image last built, read or loaded, is the app's to keep.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace gds
