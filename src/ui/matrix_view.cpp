// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/matrix_view.h"

#include <algorithm>
#include <cstdint>

#include "core/design.h"
#include "core/device.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

// The pin labels keep light grey in both schemes.
constexpr uint8_t kLabelColour = 7;

// The number of pins per side, kept inside the 11-wide arrays even if the
// size were ever something other than 14, 18 or 22.
int ViewSize(const Design& design) { return std::clamp(ActiveSize(design), 0, kMaxPins); }

// Left pin i takes entry i, bottom pin j entry n + j of the chip's pin
// numbers; the signal labels always use the 11-wide layout.
const char* Label(const Design& design, int side, int pin, int n) {
  const Device* device = DeviceOfType(design.DeviceType);
  if (design.LabelMode) {
    // Every chip has the same signal labels: a size of no chip gets them too.
    const Device& labelled = device != nullptr ? *device : Devices().front();
    return labelled.signal_labels[side == 0 ? pin : kMaxPins + pin];
  }
  if (device == nullptr) return "";
  return device->pin_numbers[side == 0 ? pin : n + pin];
}

const Image& IconFor(const Image (&icons)[kPinModeCount], uint8_t mode) {
  return icons[mode < kPinModeCount ? mode : static_cast<uint8_t>(pmOpen)];
}

}  // namespace

void DrawGrid(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  canvas.SetColor(Role(view.scheme.GridColour));
  const int n = ViewSize(view.design);
  MouseShow(view.platform, false);

  const layout::Rect grid = layout::GridExtent(n);
  for (int i = 0; i < n; ++i) {
    const int y = layout::CrossingCentre(i, 0).y;
    canvas.Line(grid.x1, y, grid.x2, y);
  }
  for (int k = 0; k < n; ++k) {
    const int x = layout::CrossingCentre(0, k).x;
    canvas.Line(x, grid.y1, x, grid.y2);
  }

  // Xor, so the frame stays visible where it crosses the grid lines.
  canvas.SetWriteMode(WriteMode::Xor);
  canvas.SetLineThickness(3);
  canvas.SetColor(Role(view.scheme.FrameColour));
  const layout::Rect frame = layout::MatrixFrame(n);
  canvas.Rectangle(frame.x1, frame.y1, frame.x2, frame.y2);
  canvas.SetWriteMode(WriteMode::Copy);
  canvas.SetLineThickness(1);

  canvas.SetColor(kLabelColour);
  canvas.SetTextStyle(FontId::Small, TextDirection::Horizontal, 6);
  for (int i = 0; i < n; ++i) {
    const layout::Point at = layout::LeftLabelAt(i);
    canvas.OutTextXY(at.x, at.y, Label(view.design, 0, i, n));
  }
  for (int k = 0; k < n; ++k) {
    const layout::Point at = layout::BottomLabelAt(k, n);
    canvas.OutTextXY(at.x, at.y, Label(view.design, 1, n - 1 - k, n));
  }
  MouseShow(view.platform, true);
}

void DrawMatrix(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  const Design& design = view.design;
  const int n = ViewSize(design);
  MouseShow(view.platform, false);

  for (int i = 0; i < n; ++i) {
    const layout::Point at = layout::LeftIconAt(i);
    canvas.PutImage(at.x, at.y, IconFor(view.icons.HorizontalIcons, design.PinModes[0][i]));
  }
  for (int k = 0; k < n; ++k) {
    const layout::Point at = layout::BottomIconAt(k, n);
    canvas.PutImage(at.x, at.y, IconFor(view.icons.VerticalIcons, design.PinModes[1][n - 1 - k]));
  }

  // An open crossing gets a ring in the background colour, which wipes the
  // ring of an earlier connection.
  canvas.SetWriteMode(WriteMode::Copy);
  canvas.SetLineThickness(1);
  const uint8_t connected = Role(view.scheme.ForeColour);
  const uint8_t open = Role(view.scheme.BackColour);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      const layout::Point centre = layout::CrossingCentre(i, k);
      canvas.SetColor(design.Matrix[i][n - 1 - k] != 0 ? open : connected);
      canvas.Circle(centre.x, centre.y, 3);
    }
  }
  MouseShow(view.platform, true);
}

}  // namespace gds
