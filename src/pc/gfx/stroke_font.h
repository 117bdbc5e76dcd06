// SPDX-License-Identifier: GPL-3.0-or-later
// Stroked fonts for the canvas: glyphs as pen strokes on a small integer
// grid, read from the Hershey ".jhf" text format that is built into the
// program (see FONTS-NOTICE.txt for the acknowledgements the data needs).
//
// A font here is plain data: the parser turns the text into strokes once,
// the canvas scales them by a per-size table and draws them as lines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/gfx/canvas.h"

namespace gds {

// One point of a glyph in font units (x to the right, y downwards, 0,0 near
// the middle of the glyph). A pen-up entry separates strokes.
struct StrokePoint {
  int8_t x = 0;
  int8_t y = 0;
  bool pen_up = false;
};

struct StrokeGlyph {
  bool defined = false;  // false: draws nothing and advances like a space
  int8_t left = 0;       // bounds of the character cell; advance = right - left
  int8_t right = 0;
  uint32_t first = 0;    // range in StrokeFont::points
  uint32_t count = 0;
};

struct StrokeFont {
  std::array<StrokeGlyph, 256> glyphs{};  // by character code
  std::vector<StrokePoint> points;
  // Vertical extent over every defined glyph, in font units: the text box
  // runs from `top` to `bottom`, so no glyph's ink leaves it.
  int top = 0;
  int bottom = 0;
  int space_advance = 16;

  int Advance(uint8_t code) const {
    const StrokeGlyph& g = glyphs[code];
    return g.defined ? g.right - g.left : space_advance;
  }
};

// Parses Hershey text: each glyph starts on a new line with 5 columns of
// glyph number (ignored), 3 columns with the number of coordinate pairs
// including the leading bound pair, then the pairs, each coordinate a
// character minus 'R'; " R" lifts the pen. A glyph's pairs may continue on
// the following lines. The n-th glyph is character 32 + n; only codes
// 32..126 are kept. Malformed input yields fewer glyphs, never a crash.
StrokeFont ParseHersheyFont(std::string_view text);

// Gives a glyph whose bounds do not hold its own ink (its advance would be
// zero or negative, and the next character would overprint it) bounds
// that do, keeping its left bearing on both sides.
void RepairGlyphBounds(StrokeGlyph& glyph, const std::vector<StrokePoint>& points);

// Adds the characters 160..255 of Latin-1, made from the font's ASCII
// glyphs and a few strokes of our own (latin1_glyphs.cpp); `heavy` for a
// face of triple strokes. The text box stays that of the ASCII glyphs.
void AddLatin1Glyphs(StrokeFont& font, bool heavy);

// The two fonts built into the program, parsed on first use, with the
// Latin-1 characters added.
const StrokeFont& BuiltinFont(FontId font);

// Scale of a font at a text size, in thousandths of a pixel per font unit,
// across (x) and down (y). Sizes outside 1..10 are clamped.
struct TextScale {
  int x_milli = 1000;
  int y_milli = 1000;
};
TextScale FontScale(FontId font, int size);

}  // namespace gds
