// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gds {
namespace {

// One character per pixel, read by StampPointer: B is outline, W is fill, and a space leaves the
// canvas pixel showing. The top-left B is the tip, so column 0 of row 0 lands exactly on the given
// position.
constexpr const char* kPointerShape[kPointerHeight] = {
    "B          ",  //
    "BB         ",  //
    "BWB        ",  //
    "BWWB       ",  //
    "BWWWB      ",  //
    "BWWWWB     ",  //
    "BWWWWWB    ",  //
    "BWWWWWWB   ",  //
    "BWWWWWWWB  ",  //
    "BWWWWWWWWB ",  //
    "BWWWBBBBBBB",  //
    "BWWB BWWB  ",  //
    "BWB   BWWB ",  //
    "BB    BWWB ",  //
    "B      BWWB",  //
    "        BB ",  //
};
constexpr uint8_t kPointerOutline = 0;  // black
constexpr uint8_t kPointerFill = 15;    // white

// Small enough that a toggled crossing or a moved pointer sends a few
// thousand pixels, large enough that a whole new screen is a few rectangles.
constexpr int kTile = 16;
constexpr int kTileColumns = kScreenWidth / kTile;
constexpr int kTileRows = kScreenHeight / kTile;
// The tile counts are whole-number quotients; with a remainder, a strip at the right or bottom
// edge would never be compared.
static_assert(kScreenWidth % kTile == 0 && kScreenHeight % kTile == 0);

// Floor division, for window pixels left of or above the picture.
int FloorDiv(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

bool TileDiffers(const uint8_t* before, const uint8_t* after, int tile_x, int tile_y) {
  for (int row = 0; row < kTile; ++row) {
    // Offset of one 16-pixel row of the tile: tile (1, 2), row 3 starts at 35 * 640 + 16 = 22416.
    const size_t at = static_cast<size_t>(tile_y * kTile + row) * kScreenWidth + static_cast<size_t>(tile_x * kTile);
    if (std::memcmp(before + at, after + at, kTile) != 0) return true;
  }
  return false;
}

}  // namespace

// Scale 1 is returned untested, even for an area too small for it. With 1920x1080, factor 2 needs
// 1280x1008 and fits; factor 3 needs a height of 1488, so the result is 2.
int LargestScaleThatFits(int usable_width, int usable_height) {
  int scale = 1;
  while (scale < kMaxScale && (scale + 1) * kScreenWidth <= usable_width &&
         (scale + 1) * kScreenHeight + kDecorationAllowance <= usable_height) {
    ++scale;
  }
  return scale;
}

ScaleChoice ChooseScale(const char* gds_scale, int usable_width, int usable_height) {
  ScaleChoice choice;
  if (gds_scale != nullptr && *gds_scale != '\0') {
    char* end = nullptr;
    const long value = std::strtol(gds_scale, &end, 10);
    // The number must run to the string's end, so "2x" is refused, and an overflowing one fails
    // the range check. A null or empty setting skips this block and gives no warning.
    if (*end == '\0' && value >= 1 && value <= kMaxScale) return ScaleChoice{static_cast<int>(value), {}};
    choice.warning = "GDS_SCALE must be a whole number from 1 to " + std::to_string(kMaxScale) + ", not \"" +
                     std::string(gds_scale) + "\": using the default scale";
  }
  choice.scale = LargestScaleThatFits(usable_width, usable_height);
  return choice;
}

PictureGeometry PictureGeometry::ForWindow(int window_width, int window_height) {
  PictureGeometry g;
  // The tighter direction decides: 1500x1000 gives scale 2 with the corner at (110, 20). A
  // 600-pixel-wide window keeps scale 1 and gets x = -20, cutting both sides equally.
  g.scale = std::max(1, std::min(window_width / kScreenWidth, window_height / kScreenHeight));
  g.x = FloorDiv(window_width - kScreenWidth * g.scale, 2);
  g.y = FloorDiv(window_height - kScreenHeight * g.scale, 2);
  return g;
}

std::optional<CanvasPoint> PictureGeometry::ToCanvas(int window_x, int window_y) const {
  // Rounding down matters just outside the picture: with x = 110 and scale 2, window pixel 109
  // gives -1, a margin. Plain division would give 0 and count it as column 0.
  const int canvas_x = FloorDiv(window_x - x, scale);
  const int canvas_y = FloorDiv(window_y - y, scale);
  if (canvas_x < 0 || canvas_y < 0 || canvas_x >= kScreenWidth || canvas_y >= kScreenHeight) return std::nullopt;
  return CanvasPoint{canvas_x, canvas_y};
}

void StampPointer(uint8_t* frame, int tip_x, int tip_y) {
  for (int row = 0; row < kPointerHeight; ++row) {
    const int y = tip_y + row;
    if (y < 0 || y >= kScreenHeight) continue;
    for (int column = 0; column < kPointerWidth; ++column) {
      const int x = tip_x + column;
      const char c = kPointerShape[row][column];
      // Without the check on x, an arrow at the right edge would continue at the left of the next
      // row.
      if (x < 0 || x >= kScreenWidth || c == ' ') continue;
      frame[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)] = c == 'B' ? kPointerOutline : kPointerFill;
    }
  }
}

// Differing tiles 3 and 4 in tile rows 5 and 6 become one rectangle at (48, 80), 32x32. Each
// differing tile belongs to exactly one run, so the rectangles never overlap.
std::vector<CanvasRect> ChangedRects(const uint8_t* before, const uint8_t* after) {
  std::vector<CanvasRect> done;
  // Runs of the tile row above, which a run of the same extent just below
  // makes one rectangle taller.
  std::vector<CanvasRect> open, still_open;
  for (int tile_y = 0; tile_y < kTileRows; ++tile_y) {
    still_open.clear();
    for (int tile_x = 0; tile_x < kTileColumns;) {
      if (!TileDiffers(before, after, tile_x, tile_y)) {
        ++tile_x;
        continue;
      }
      const int start = tile_x;
      while (tile_x < kTileColumns && TileDiffers(before, after, tile_x, tile_y)) ++tile_x;
      CanvasRect run{start * kTile, tile_y * kTile, (tile_x - start) * kTile, kTile};
      const auto above = std::find_if(open.begin(), open.end(), [&run](const CanvasRect& r) {
        return r.x == run.x && r.width == run.width && r.y + r.height == run.y;
      });
      if (above != open.end()) {
        run.y = above->y;
        run.height += above->height;
        // Taken out of `open` because the taller run replaces it; what remains there has ended and
        // moves to `done` below.
        open.erase(above);
      }
      still_open.push_back(run);
    }
    done.insert(done.end(), open.begin(), open.end());
    open.swap(still_open);
  }
  // Runs reaching the last tile row have no later row to close them.
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

FrameTracker::FrameTracker()
    : shown_(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0),
      next_(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0) {}

// Compares with the last frame marked shown, so changes composed but not shown are reported again.
// The returned list is overwritten by the next call.
const std::vector<CanvasRect>& FrameTracker::Compose(const uint8_t* canvas, std::optional<CanvasPoint> pointer,
                                                     bool everything) {
  // The whole copy also wipes the old pointer, so its former place counts as changed when it
  // moves.
  std::memcpy(next_.data(), canvas, next_.size());
  if (pointer) StampPointer(next_.data(), pointer->x, pointer->y);
  if (everything) {
    changed_.assign(1, CanvasRect{0, 0, kScreenWidth, kScreenHeight});
  } else {
    changed_ = ChangedRects(shown_.data(), next_.data());
  }
  return changed_;
}

}  // namespace gds
