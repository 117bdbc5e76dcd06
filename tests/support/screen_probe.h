// SPDX-License-Identifier: GPL-3.0-or-later
// Looks at what the screen shows while a dialog waits, by drawing the
// expected text on a scratch canvas the way the dialogs draw it and
// comparing pixels.
#pragma once

#include <string_view>

#include "ui/view.h"
#include "pc/gfx/canvas.h"

namespace gds::test {

// Top line of the message bar, above the dialog buttons (which start at
// y 450): the rows a centred message, question or busy text is drawn in.
constexpr int kMessageTop = 400;
constexpr int kMessageBottom = 449;

// True when rows y1..y2 (screen coordinates, inclusive) of both canvases
// hold the same pixels across the whole width.
inline bool SameRows(const Canvas& a, const Canvas& b, int y1, int y2) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (a.ScreenPixel(x, y) != b.ScreenPixel(x, y)) return false;
    }
  }
  return true;
}

// True when the message bar's text line shows exactly `text`, centred, in
// TextColour and the triplex font at `triplex_size` (2 for notices and busy
// messages, 3 for questions), and nothing else.
inline bool MessageBarShows(const ScreenView& view, std::string_view text, int triplex_size) {
  Canvas expected;
  expected.SetBkColor(static_cast<uint8_t>(view.scheme.BackColour));
  expected.ClearDevice();
  expected.SetColor(static_cast<uint8_t>(view.scheme.TextColour));
  expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, triplex_size);
  const unsigned half = static_cast<unsigned>(expected.TextWidth(text)) / 2;
  const int x = half >= 320 ? 0 : static_cast<int>(320 - half);
  expected.OutTextXY(x, kMessageTop, text);
  return SameRows(view.platform.Graphics(), expected, kMessageTop, kMessageBottom);
}

}  // namespace gds::test
