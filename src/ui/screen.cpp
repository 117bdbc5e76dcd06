// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen.h"

#include <cstdint>
#include <string>

#include "core/design.h"
#include "core/device.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/matrix_view.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

constexpr layout::Rect kWholeScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

}  // namespace

std::string FitWidth(const Canvas& canvas, const std::string& text, int max_width) {
  if (canvas.TextWidth(text) <= max_width) return text;
  std::string cut = text;
  while (!cut.empty() && canvas.TextWidth(cut + "...") > max_width) cut.pop_back();
  return cut + "...";
}

uint8_t Role(uint16_t colour) { return static_cast<uint8_t>(colour & 0x0F); }

void EraseRect(Canvas& canvas, const layout::Rect& rect) {
  // The canvas never clips, so the viewport only bounds what the clear
  // erases; it goes back to the whole screen at once so that every other
  // drawing keeps using screen coordinates.
  canvas.SetViewPort(rect.x1, rect.y1, rect.x2, rect.y2);
  canvas.ClearViewPort();
  canvas.SetViewPort(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

void DrawTitle(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  canvas.SetColor(Role(view.scheme.TextColour));
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  MouseShow(view.platform, false);
  canvas.OutTextXY(layout::kTitleAt.x, layout::kTitleAt.y, kProgramTitle);
  canvas.OutTextXY(layout::kVersionAt.x, layout::kVersionAt.y, "v1.0");
  // The third line tells which cable the device commands will talk to.
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
  const std::string cable = view.cable_line ? view.cable_line() : std::string("Cable: none");
  canvas.OutTextXY(layout::kCableLineAt.x, layout::kCableLineAt.y,
                   FitWidth(canvas, cable, kScreenWidth - layout::kCableLineAt.x));
  MouseShow(view.platform, true);
}

void DrawCableLine(const ScreenView& view) {
  MouseShow(view.platform, false);
  EraseRect(view.platform.Graphics(), layout::kCableLineArea);
  // The title's other lines are drawn again over themselves, unchanged.
  DrawTitle(view);
  MouseShow(view.platform, true);
}

void DrawStatus(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  MouseShow(view.platform, false);
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  // "Not Changed" is longer than "Changed": erase first so no tail remains.
  EraseRect(canvas, layout::kStatusArea);
  canvas.SetColor(Role(view.scheme.TextColour));
  canvas.OutTextXY(layout::kStatusAt.x, layout::kStatusAt.y,
                   view.design.Changed ? "Status : Changed" : "Status : Not Changed");
  view.status_shown.changed = view.design.Changed;
  MouseShow(view.platform, true);
}

bool StatusIsCurrent(const ScreenView& view) { return view.status_shown.changed == view.design.Changed; }

void DrawControlPanel(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  const uint8_t fore = Role(view.scheme.ForeColour);
  canvas.SetColor(fore);
  canvas.SetFillStyleSolid(Role(view.scheme.ButtonColour));
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
  MouseShow(view.platform, false);

  // Each column's top button, then its bottom one: every fill has its own
  // frame closed before it starts.
  for (int column = 0; column < layout::kButtonsPerRow; ++column) {
    for (int row = 0; row < 2; ++row) {
      const layout::ButtonPlace& place =
          layout::PlaceOf(static_cast<layout::Button>(row * layout::kButtonsPerRow + column));
      canvas.Rectangle(place.frame.x1, place.frame.y1, place.frame.x2, place.frame.y2);
      canvas.FloodFill(place.fill_seed.x, place.fill_seed.y, fore);
    }
  }
  for (int b = 0; b < layout::kButtonCount; ++b) {
    const layout::ButtonPlace& place = layout::PlaceOf(static_cast<layout::Button>(b));
    canvas.OutTextXY(place.label_at.x, place.label_at.y, place.label);
  }

  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  // The four ID characters are shown as stored, whatever their codes; the
  // font draws nothing for the codes it lacks.
  std::string id_text = "ID : ";
  for (int k = 0; k < kIdCharacters; ++k) {
    id_text.push_back(static_cast<char>(PackBits(&view.design.IdBits[8 * k])));
  }

  EraseRect(canvas, layout::kIdPanel);
  canvas.SetColor(Role(view.scheme.TextColour));
  canvas.OutTextXY(layout::kIdAt.x, layout::kIdAt.y, id_text);
  // A size that does not fit a byte must not alias a real chip's name.
  const int16_t size = view.design.DeviceType;
  const std::string name = size >= 0 && size <= 255 ? DeviceName(static_cast<uint8_t>(size)) : "Unknown";
  canvas.OutTextXY(layout::kDeviceAt.x, layout::kDeviceAt.y, "Device : " + name);
  DrawStatus(view);
  MouseShow(view.platform, true);
}

void ClearMessageBar(const ScreenView& view) {
  MouseShow(view.platform, false);
  EraseRect(view.platform.Graphics(), layout::kMessageBar);
  MouseShow(view.platform, true);
}

void ClearScreen(const ScreenView& view) {
  MouseShow(view.platform, false);
  EraseRect(view.platform.Graphics(), kWholeScreen);
  view.status_shown.changed.reset();
  MouseShow(view.platform, true);
}

void RedrawScreen(const ScreenView& view) {
  ClearScreen(view);
  DrawTitle(view);
  DrawGrid(view);
  DrawControlPanel(view);
}

}  // namespace gds
