// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve captured pin pictures.
#include <gtest/gtest.h>

#include <string>

#include "support/ui_run.h"
#include "ui/icons.h"
#include "ui_test_util.h"

namespace gds::test {
namespace {

// Builds the pin pictures once per test and reads single pixels straight from the stored images,
// without putting them on the screen. The fixture calls BuildIcons in its constructor, after the
// run has been set up with the scheme, so the tests find the icon set filled and the screen as
// BuildIcons left it. Expected colours are given as roles and looked up in the scheme, which lets
// one table serve all schemes.
class IconsTest : public ::testing::TestWithParam<NamedScheme> {
 protected:
  IconsTest() : run(GetParam().scheme) { BuildIcons(run.Ctx()); }
  const ColourScheme& Scheme() const { return GetParam().scheme; }
  const IconSet& Icons() const { return run.ctx->icons; }
  UiRun run;
};

// Pixels are stored row by row, one byte each: (40, 10) in a picture 41 wide is byte 10 * 41 + 40
// = 450. Nothing checks the range, so x and y must lie inside the picture.
uint8_t At(const Image& image, int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; }

TEST_P(IconsTest, LeavesABlankScreenAndTheBackgroundColourSet) {
  EXPECT_EQ(run.Screen().GetBkColor(), Scheme().BackColour);
  Canvas blank;
  Blank(blank, Scheme());
  // The pictures are drawn on the screen to be captured, so this also shows that none of them is
  // left behind.
  EXPECT_EQ(FirstDifference(run.Screen(), blank), "");
  for (int mode = 0; mode < kPinModeCount; ++mode) {
    SCOPED_TRACE(mode);
    // The fixed coordinates in the tests below rely on these sizes: x up to 40 and y up to 20 in a
    // horizontal picture, the other way round in a vertical one.
    EXPECT_EQ(Icons().HorizontalIcons[mode].width, 41);
    EXPECT_EQ(Icons().HorizontalIcons[mode].height, 21);
    EXPECT_EQ(Icons().VerticalIcons[mode].width, 21);
    EXPECT_EQ(Icons().VerticalIcons[mode].height, 41);
  }
}

// Where each picture meets its pin (left or bottom edge) and the matrix
// (right or top edge), and the marks that tell the pictures apart.
TEST_P(IconsTest, EachPictureHasItsStrokesInItsColours) {
  struct IconPixel {
    bool vertical;
    PinMode mode;
    int x, y;
    R role;
    const char* what;
  };
  // Horizontal pictures have the pin at x 0 and the matrix at x 40, with the wire on y 10;
  // vertical ones have the matrix at y 0 and the pin at y 40, with the wire on x 10. Distances
  // from the pin carry over: the inside of the inverter's bubble is 8 away from it, at x 8 in one
  // and at y 40 - 8 = 32 in the other.
  const IconPixel cases[] = {
      {false, pmOpen, 0, 0, R::Grid, "box corner"},
      {false, pmOpen, 40, 20, R::Grid, "box corner"},
      {false, pmOpen, 40, 10, R::Grid, "box edge where the row begins"},
      {false, pmBuffer, 0, 10, R::Fore, "pin end"},
      {false, pmBuffer, 40, 10, R::Fore, "matrix end"},
      {false, pmBuffer, 30, 0, R::Fore, "triangle base"},
      {false, pmInverter, 0, 10, R::Fore, "pin end"},
      {false, pmInverter, 40, 10, R::Fore, "matrix end"},
      {false, pmInverter, 8, 10, R::Back, "inside the bubble"},
      {false, pmInverter, 6, 10, R::Fore, "bubble"},
      {false, pmVcc, 0, 10, R::Fore, "pin end"},
      {false, pmVcc, 40, 10, R::Back, "no wire to the matrix"},
      {false, pmVcc, 20, 0, R::Fore, "triangle base"},
      {false, pmGnd, 40, 10, R::Back, "no wire to the matrix"},
      {false, pmWire, 0, 10, R::Fore, "pin end"},
      {false, pmWire, 20, 10, R::Fore, "middle"},
      {false, pmWire, 40, 10, R::Fore, "matrix end"},
      {false, pmWire, 20, 9, R::Back, "one pixel thin"},
      {true, pmOpen, 0, 0, R::Grid, "box corner"},
      {true, pmOpen, 20, 40, R::Grid, "box corner"},
      {true, pmOpen, 10, 0, R::Grid, "box edge where the column ends"},
      {true, pmBuffer, 10, 0, R::Fore, "matrix end"},
      {true, pmBuffer, 10, 40, R::Fore, "pin end"},
      {true, pmBuffer, 0, 10, R::Fore, "triangle base"},
      {true, pmInverter, 10, 32, R::Back, "inside the bubble"},
      {true, pmInverter, 10, 34, R::Fore, "bubble"},
      {true, pmInverter, 10, 40, R::Fore, "pin end"},
      {true, pmVcc, 10, 12, R::Fore, "stub above the triangle"},
      {true, pmVcc, 0, 15, R::Fore, "triangle base"},
      {true, pmVcc, 10, 40, R::Fore, "pin end"},
      {true, pmGnd, 10, 12, R::Fore, "stub above the triangle"},
      {true, pmWire, 10, 0, R::Fore, "matrix end"},
      {true, pmWire, 10, 40, R::Fore, "pin end"},
      {true, pmWire, 11, 20, R::Back, "one pixel thin"},
  };
  for (const IconPixel& c : cases) {
    // The mode itself is the index into both sets, so the pictures must be stored in the order of
    // the PinMode values.
    const Image& image = c.vertical ? Icons().VerticalIcons[c.mode] : Icons().HorizontalIcons[c.mode];
    EXPECT_EQ(At(image, c.x, c.y), ColourOf(Scheme(), c.role))
        << (c.vertical ? "vertical " : "horizontal ") << int{c.mode} << ": " << c.what << " at (" << c.x << ", "
        << c.y << ")";
  }
}

// The OPEN boxes carry the word in ForeColour; Vcc and GND pictures differ
// in their text only.
TEST_P(IconsTest, TextsAreWhiteAndTiedPinsDifferOnlyInTheirText) {
  auto count = [](const Image& image, uint8_t colour) {
    int n = 0;
    for (uint8_t p : image.pixels) n += p == colour ? 1 : 0;
    return n;
  };
  const uint8_t fore = ColourOf(Scheme(), R::Fore);
  EXPECT_GT(count(Icons().HorizontalIcons[pmOpen], fore), 20) << "OPEN";
  EXPECT_GT(count(Icons().VerticalIcons[pmOpen], fore), 20) << "OPEN upwards";

  const Image& hv = Icons().HorizontalIcons[pmVcc];
  const Image& hg = Icons().HorizontalIcons[pmGnd];
  EXPECT_NE(hv.pixels, hg.pixels);
  // Columns 0 to 21 hold the wire and the triangle and must match; the text lies to the right of
  // them. ASSERT stops at the first difference, where EXPECT could report hundreds of pixels.
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x <= 21; ++x) ASSERT_EQ(At(hv, x, y), At(hg, x, y)) << "horizontal at (" << x << ", " << y << ")";
  }
  const Image& vv = Icons().VerticalIcons[pmVcc];
  const Image& vg = Icons().VerticalIcons[pmGnd];
  EXPECT_NE(vv.pixels, vg.pixels);
  // In the vertical pictures the text is at the top, so the part that must match starts below it,
  // at row 16, and runs down to the pin end.
  for (int y = 16; y < 41; ++y) {
    for (int x = 0; x < 21; ++x) ASSERT_EQ(At(vv, x, y), At(vg, x, y)) << "vertical at (" << x << ", " << y << ")";
  }
}

// Both real schemes clear to black, the canvas's own default: a scheme of
// another background shows that the background is set, and set first.
TEST(BuildIcons, SetsTheSchemesBackgroundBeforeTheFirstClear) {
  ColourScheme blue = kColourScheme;
  blue.BackColour = 1;
  UiRun run(blue);
  BuildIcons(run.Ctx());
  Canvas expected;
  Blank(expected, blue);
  EXPECT_EQ(FirstDifference(run.Screen(), expected), "");
  // Pixel 0 is the top left corner, far from the wire on row 10, so it holds plain background. A 1
  // here means that the colour was already set when the picture was captured, not just when the
  // screen was cleared at the end.
  EXPECT_EQ(run.ctx->icons.HorizontalIcons[pmWire].pixels[0], 1) << "background pixels of a picture";
}

INSTANTIATE_TEST_SUITE_P(Schemes, IconsTest, ::testing::ValuesIn(kSchemes), SchemeName);

}  // namespace
}  // namespace gds::test
