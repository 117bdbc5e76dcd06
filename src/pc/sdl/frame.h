// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows, worked out without SDL: where the 640x480 picture
// lies in a window of any size (scaled by the largest whole factor that
// fits, centred, black around it), which canvas pixel a window pixel
// stands for, the window's starting scale, and the frame itself: the canvas
// with our pointer stamped over it, with the rectangles that changed since
// the frame shown before, so that only those go to the display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/gfx/canvas.h"

namespace gds {

// GDS_SCALE's range, and the largest factor the window is ever given.
constexpr int kMaxScale = 8;
// Room left for the window's title bar when a scale is fitted to the
// usable desktop area.
constexpr int kDecorationAllowance = 48;

struct ScaleChoice {
  int scale = 1;
  std::string warning;  // set when a setting was given but is not usable
};
// The window's starting scale: `gds_scale` (the GDS_SCALE setting) when it
// is a whole number from 1 to kMaxScale, otherwise the largest factor that
// fits the usable desktop area.
ScaleChoice ChooseScale(const char* gds_scale, int usable_width, int usable_height);
// The largest whole factor, at least 1, whose window (with its title bar)
// fits the usable area.
int LargestScaleThatFits(int usable_width, int usable_height);

struct CanvasPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CanvasPoint&) const = default;
};

// The picture's place in a window: every canvas pixel a scale x scale
// block, the picture's top-left corner at (x, y) in window pixels (negative
// in a window smaller than the picture, which then shows its middle).
struct PictureGeometry {
  int scale = 1;
  int x = 0;
  int y = 0;
  bool operator==(const PictureGeometry&) const = default;

  static PictureGeometry ForWindow(int window_width, int window_height);
  // The canvas pixel under a window pixel; nothing in the margin.
  std::optional<CanvasPoint> ToCanvas(int window_x, int window_y) const;
};

// Our pointer: an arrow, white with a black outline, its tip the hot spot.
constexpr int kPointerWidth = 11;
constexpr int kPointerHeight = 16;
// Draws it into a 640x480 frame of palette indices (0 black, 15 white),
// clipped to the frame.
void StampPointer(uint8_t* frame, int tip_x, int tip_y);

struct CanvasRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CanvasRect&) const = default;
};

// Rectangles, in a grid of small tiles merged into runs, that together
// cover every pixel where two 640x480 frames differ.
std::vector<CanvasRect> ChangedRects(const uint8_t* before, const uint8_t* after);

class FrameTracker {
 public:
  FrameTracker();

  // Composes the next frame: the canvas, with the pointer over it when
  // `pointer` is given. Returns what differs from the frame last shown, or
  // the whole frame when `everything` (the display lost its picture).
  const std::vector<CanvasRect>& Compose(const uint8_t* canvas, std::optional<CanvasPoint> pointer, bool everything);
  const uint8_t* Frame() const { return next_.data(); }
  // The composed frame is now on the display.
  void MarkShown() { shown_.swap(next_); }

 private:
  std::vector<uint8_t> shown_;
  std::vector<uint8_t> next_;
  std::vector<CanvasRect> changed_;
};

}  // namespace gds
