// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/icons.h"

#include <cstdint>

#include "core/design.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

struct Pen {
  Canvas& canvas;
  uint8_t fore;
  uint8_t grid;

  void L(int x1, int y1, int x2, int y2) const { canvas.Line(x1, y1, x2, y2); }
  void Text(int x, int y, TextDirection direction, int size, const char* text) const {
    canvas.SetTextStyle(FontId::Small, direction, size);
    canvas.OutTextXY(x, y, text);
  }
};

// Each picture is drawn with its top-left corner at the screen origin; the
// pin side is the left edge, the matrix side the right edge.
void DrawHorizontal(const Pen& pen, int mode) {
  Canvas& c = pen.canvas;
  c.SetColor(pen.fore);
  switch (mode) {
    case pmOpen:
      c.SetColor(pen.grid);
      c.Rectangle(0, 0, 40, 20);
      c.SetColor(pen.fore);
      pen.Text(5, 2, TextDirection::Horizontal, 5, "OPEN");
      break;
    case pmBuffer:
      pen.L(40, 10, 30, 10);
      pen.L(30, 0, 30, 20);
      pen.L(30, 0, 10, 10);
      pen.L(30, 20, 10, 10);
      pen.L(10, 10, 0, 10);
      break;
    case pmInverter:
      pen.L(40, 10, 30, 10);
      pen.L(30, 0, 30, 20);
      pen.L(30, 0, 10, 10);
      pen.L(30, 20, 10, 10);
      c.Circle(8, 10, 2);
      pen.L(6, 10, 0, 10);
      break;
    case pmVcc:
    case pmGnd:
      // Tied pins drive the pin only: no wire reaches the matrix side.
      pen.Text(23, 3, TextDirection::Horizontal, 4, kPinModeNames[mode].screen);
      pen.L(20, 0, 20, 20);
      pen.L(20, 0, 5, 10);
      pen.L(20, 20, 5, 10);
      pen.L(5, 10, 0, 10);
      break;
    case pmWire:
      pen.L(0, 10, 40, 10);
      break;
    default:
      break;
  }
}

// The matrix side is the top edge, the pin side the bottom edge.
void DrawVertical(const Pen& pen, int mode) {
  Canvas& c = pen.canvas;
  c.SetColor(pen.fore);
  switch (mode) {
    case pmOpen:
      c.SetColor(pen.grid);
      c.Rectangle(0, 0, 20, 40);
      c.SetColor(pen.fore);
      pen.Text(2, 2, TextDirection::Vertical, 5, "OPEN");
      break;
    case pmBuffer:
      pen.L(10, 0, 10, 10);
      pen.L(0, 10, 20, 10);
      pen.L(0, 10, 10, 30);
      pen.L(20, 10, 10, 30);
      pen.L(10, 30, 10, 40);
      break;
    case pmInverter:
      pen.L(10, 0, 10, 10);
      pen.L(0, 10, 20, 10);
      pen.L(0, 10, 10, 30);
      pen.L(20, 10, 10, 30);
      c.Circle(10, 32, 2);
      pen.L(10, 34, 10, 40);
      break;
    case pmVcc:
    case pmGnd:
      pen.L(10, 12, 10, 15);
      pen.L(0, 15, 20, 15);
      pen.L(0, 15, 10, 35);
      pen.L(20, 15, 10, 35);
      pen.L(10, 35, 10, 40);
      pen.Text(2, 0, TextDirection::Horizontal, 4, kPinModeNames[mode].screen);
      break;
    case pmWire:
      pen.L(10, 0, 10, 40);
      break;
    default:
      break;
  }
}

}  // namespace

void BuildIcons(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  // Every later clear paints this colour.
  canvas.SetBkColor(Role(view.scheme.BackColour));
  // Start-up calls this with the pointer still hidden; hiding it here too
  // keeps a pointer out of the captures whoever calls, and nests with the
  // pairs of ClearScreen below.
  MouseShow(view.platform, false);
  canvas.SetWriteMode(WriteMode::Copy);
  canvas.SetLineThickness(1);

  const Pen pen{canvas, Role(view.scheme.ForeColour), Role(view.scheme.GridColour)};
  for (int mode = 0; mode < kPinModeCount; ++mode) {
    DrawHorizontal(pen, mode);
    view.icons.HorizontalIcons[mode] = canvas.GetImage(0, 0, layout::kIconLength - 1, layout::kIconBreadth - 1);
    ClearScreen(view);
  }
  for (int mode = 0; mode < kPinModeCount; ++mode) {
    DrawVertical(pen, mode);
    view.icons.VerticalIcons[mode] = canvas.GetImage(0, 0, layout::kIconBreadth - 1, layout::kIconLength - 1);
    ClearScreen(view);
  }
  MouseShow(view.platform, true);
}

}  // namespace gds
