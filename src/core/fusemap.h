// The chip image: 16 rows of 24 fuse cells, its constant template with the
// row address codes, and the conversions between it and the Design. The
// names (FuseMap, FuseTemplate, BuildFuseMap, ...) are the system's own.
#pragma once

#include <array>
#include <cstdint>

#include "core/design.h"

namespace gds {

constexpr int kFuseRows = 16;
constexpr int kFuseCells = 24;

using FuseRow = std::array<uint8_t, kFuseCells>;
// A whole image; the run's one is FuseCodec::FuseMap.
using FuseImage = std::array<FuseRow, kFuseRows>;

extern const FuseImage FuseTemplate;

// The image and the codec's scratch copies in chip order.
struct FuseCodec {
  FuseImage FuseMap{};  // all 0 at start-up
  uint8_t ChipMatrix[kMaxPins][kMaxPins] = {};
  uint8_t ChipPinModes[kSides][kMaxPins] = {};
};

void LoadTemplate(FuseImage& map);
void BuildFuseMap(const Design& design, FuseCodec& codec);
void UnpackFuseMap(Design& design, FuseCodec& codec);
void ExpandLayout(const Design& design, FuseCodec& codec);
void CompactLayout(Design& design, const FuseCodec& codec);

}  // namespace gds
