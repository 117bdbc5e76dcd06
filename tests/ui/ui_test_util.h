// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the screen tests: the two colour schemes as test parameters,
// colour roles in pixel tables, and comparisons of screen areas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "support/ui_run.h"
#include "pc/gfx/canvas.h"
#include "pc/headless/headless_platform.h"

namespace gds::test {

struct NamedScheme {
  const char* name;
  ColourScheme scheme;
};
inline const NamedScheme kSchemes[] = {{"Colour", kColourScheme}, {"Monochrome", kMonochromeScheme}};

inline std::string SchemeName(const ::testing::TestParamInfo<NamedScheme>& info) { return info.param.name; }
inline void PrintTo(const NamedScheme& scheme, std::ostream* os) { *os << scheme.name; }

// A colour named by its role, so one pixel table serves both schemes.
enum class R : uint8_t { Fore, Text, Grid, Frame, Back, Button, GridXorFrame, Grey };

inline uint8_t ColourOf(const ColourScheme& s, R role) {
  switch (role) {
    case R::Fore:
      return static_cast<uint8_t>(s.ForeColour);
    case R::Text:
      return static_cast<uint8_t>(s.TextColour);
    case R::Grid:
      return static_cast<uint8_t>(s.GridColour);
    case R::Frame:
      return static_cast<uint8_t>(s.FrameColour);
    case R::Back:
      return static_cast<uint8_t>(s.BackColour);
    case R::Button:
      return static_cast<uint8_t>(s.ButtonColour);
    case R::GridXorFrame:
      return static_cast<uint8_t>(s.GridColour ^ s.FrameColour);
    case R::Grey:
      return 7;
  }
  return 0;
}

struct PixelCase {
  int x, y;
  R role;
  const char* what;
};

// Checks every pixel of a table against the scheme's colours.
inline void ExpectPixels(const Canvas& canvas, const ColourScheme& scheme, std::initializer_list<PixelCase> cases) {
  for (const PixelCase& c : cases) {
    EXPECT_EQ(canvas.ScreenPixel(c.x, c.y), ColourOf(scheme, c.role))
        << c.what << " at (" << c.x << ", " << c.y << ")";
  }
}

// The first pixel of the rectangle (inclusive) where the canvases differ,
// as "(x, y): a vs b", or empty when they agree.
inline std::string FirstDifference(const Canvas& a, const Canvas& b, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (a.ScreenPixel(x, y) != b.ScreenPixel(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.ScreenPixel(x, y)) +
               " vs " + std::to_string(b.ScreenPixel(x, y));
      }
    }
  }
  return "";
}

inline std::string FirstDifference(const Canvas& a, const Canvas& b) {
  return FirstDifference(a, b, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

// A blank canvas in the scheme's background colour, to draw expectations on.
inline void Blank(Canvas& canvas, const ColourScheme& scheme) {
  canvas.SetBkColor(static_cast<uint8_t>(scheme.BackColour));
  canvas.ClearDevice();
}

// Single user actions, for batches the helpers of the platform do not build.
inline InputEvent MoveTo(int x, int y) {
  InputEvent e;
  e.kind = InputEvent::Kind::Move;
  e.x = x;
  e.y = y;
  return e;
}
inline InputEvent LeftPress() {
  InputEvent e;
  e.kind = InputEvent::Kind::Press;
  return e;
}
inline InputEvent LeftRelease() {
  InputEvent e;
  e.kind = InputEvent::Kind::Release;
  return e;
}

}  // namespace gds::test
