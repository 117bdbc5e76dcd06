// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas primitives: the conventions the screen code builds on (end
// points, Xor, thickness, circles, flood fill, viewports, captures).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas_golden.h"
#include "pc/gfx/canvas.h"

namespace gds {
namespace {

using Snapshot = std::vector<uint8_t>;

// Copies the raw screen buffer, one byte per pixel in rows of kScreenWidth, so a snapshot keeps
// its contents while the canvas is drawn on and two of them compare with a plain ==.
Snapshot Take(const Canvas& c) { return Snapshot(c.Pixels(), c.Pixels() + kScreenWidth * kScreenHeight); }

// Scans the whole buffer whatever the viewport is, so an exact count also catches stray pixels far
// from the shape under test. The comparison adds 1 for a match and 0 otherwise.
int Count(const Canvas& c, uint8_t colour) {
  int n = 0;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) n += c.Pixels()[i] == colour;
  return n;
}

int CountNonZero(const Canvas& c) { return kScreenWidth * kScreenHeight - Count(c, 0); }

// Every colour somewhere, in no regular order.
void FillPattern(Canvas& c) {
  // The fixed seed gives the same pattern in every run, so a failure can be repeated. The state is
  // unsigned, so its overflow wraps and is well defined.
  uint32_t state = 12345;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      state = state * 1103515245u + 12345u;
      // Bits 16 to 19 give a colour from 0 to 15. The lowest bits of such a generator repeat after
      // a few steps and would draw regular stripes.
      c.PutPixel(x, y, static_cast<uint8_t>((state >> 16) & 0x0F));
    }
  }
}

// Both end points belong to the line. A case has to lie wholly on the screen, because the test
// expects every one of its pixels in the count.
struct LineCase {
  const char* what;
  int x1, y1, x2, y2;
};

const LineCase kLines[] = {
    {"horizontal", 0, 0, 3, 0},
    {"horizontal, drawn right to left", 103, 50, 100, 50},
    {"vertical", 5, 5, 5, 9},
    {"diagonal", 10, 10, 14, 14},
    {"shallow, right to left", 220, 30, 200, 37},
    {"steep", 300, 100, 303, 140},
    {"single point", 7, 7, 7, 7},
};

TEST(CanvasLine, EndPointsAreIncludedAndEachStepSetsOnePixel) {
  for (const LineCase& lc : kLines) {
    SCOPED_TRACE(lc.what);
    Canvas c;
    c.SetColor(9);
    c.Line(lc.x1, lc.y1, lc.x2, lc.y2);
    EXPECT_EQ(c.GetPixel(lc.x1, lc.y1), 9);
    EXPECT_EQ(c.GetPixel(lc.x2, lc.y2), 9);
    // A line sets one pixel per step along its longer axis, plus the starting one. From (220, 30)
    // to (200, 37) that is max(20, 7) + 1 = 21, and a single point gives 0 + 1 = 1.
    const int steps = std::max(std::abs(lc.x2 - lc.x1), std::abs(lc.y2 - lc.y1)) + 1;
    EXPECT_EQ(Count(c, 9), steps);
  }
}

TEST(CanvasLine, ThicknessThreeWidensAcrossTheMainDirection) {
  Canvas c;
  c.SetColor(15);
  c.SetLineThickness(3);
  c.Line(100, 100, 110, 100);  // horizontal: three rows
  for (int x = 100; x <= 110; ++x) {
    for (int y = 99; y <= 101; ++y) EXPECT_EQ(c.GetPixel(x, y), 15) << x << "," << y;
  }
  // 11 columns by 3 rows: the count shows that thickness adds nothing beyond the two ends at x 100
  // and 110.
  EXPECT_EQ(Count(c, 15), 33);

  Canvas v;
  v.SetColor(15);
  v.SetLineThickness(3);
  v.Line(200, 50, 203, 70);  // steep: three columns around each pixel
  // The line is 20 high and only 3 wide, so it has one step for each of the 21 rows and widens
  // sideways. The pixel above its start, (200, 49), therefore has to stay black.
  EXPECT_EQ(Count(v, 15), 3 * 21);
  EXPECT_EQ(v.GetPixel(199, 50), 15);
  EXPECT_EQ(v.GetPixel(204, 70), 15);
  EXPECT_EQ(v.GetPixel(200, 49), 0);

  Canvas other;
  other.SetLineThickness(2);  // anything but 3 is thin
  EXPECT_EQ(other.GetLineThickness(), 1);
}

TEST(CanvasRectangle, ThickFrameHasSquareCorners) {
  Canvas c;
  c.SetColor(2);
  c.SetLineThickness(3);
  c.Rectangle(80, 5, 400, 325);
  // A thick line does not reach past its end points, so two crossing edges alone would leave the
  // outermost corner pixels open. The frame has to cover them too.
  EXPECT_EQ(c.GetPixel(79, 4), 2);
  EXPECT_EQ(c.GetPixel(401, 326), 2);
  EXPECT_EQ(c.GetPixel(79, 326), 2);
  EXPECT_EQ(c.GetPixel(82, 7), 0);  // inside the frame
  EXPECT_EQ(c.GetPixel(78, 100), 0);
  // Outer square 79..401 x 4..326 less the inner 82..398 x 7..323.
  EXPECT_EQ(Count(c, 2), 323 * 323 - 317 * 317);
}

// The caller sets the colour and, as a rule, the write mode; draw sets whatever else its shape
// needs, such as the thickness. Those settings stay on the canvas afterwards, so unrelated
// primitives should not share one.
struct Primitive {
  const char* what;
  std::function<void(Canvas&)> draw;
};

const std::vector<Primitive>& Primitives() {
  // Built on the first call and kept until the program ends, which is what makes returning a
  // reference valid.
  static const std::vector<Primitive> kPrimitives = {
      {"thin line", [](Canvas& c) { c.Line(10, 10, 200, 77); }},
      {"thick line", [](Canvas& c) { c.SetLineThickness(3); c.Line(30, 300, 35, 200); }},
      {"thin rectangle", [](Canvas& c) { c.Rectangle(0, 400, 120, 435); }},
      {"thick rectangle", [](Canvas& c) { c.SetLineThickness(3); c.Rectangle(80, 5, 400, 325); }},
      {"flat thick rectangle", [](Canvas& c) { c.SetLineThickness(3); c.Rectangle(10, 20, 60, 20); }},
      {"one-pixel rectangle", [](Canvas& c) { c.Rectangle(5, 5, 5, 5); }},
      {"rectangle over the screen edge", [](Canvas& c) { c.SetLineThickness(3); c.Rectangle(-1, -1, 639, 479); }},
      {"circle radius 0", [](Canvas& c) { c.Circle(50, 50, 0); }},
      {"circle radius 1", [](Canvas& c) { c.Circle(50, 50, 1); }},
      {"circle radius 3", [](Canvas& c) { c.Circle(90, 15, 3); }},
      {"circle radius 40", [](Canvas& c) { c.Circle(320, 240, 40); }},
  };
  return kPrimitives;
}

// Two checks are needed. Restoring the background alone would also pass if a pixel were flipped
// twice within one draw, since it would then never change; comparing with copy mode finds that
// case.
TEST(CanvasXor, EveryPixelOfAPrimitiveFlipsOnceSoDrawingTwiceRestores) {
  for (const Primitive& p : Primitives()) {
    SCOPED_TRACE(p.what);
    // Once in Xor over black gives exactly the pixels copy mode sets: a
    // pixel flipped twice (a corner, an octant seam) would stay black.
    Canvas copied, xored;
    copied.SetColor(13);
    p.draw(copied);
    xored.SetColor(13);
    xored.SetWriteMode(WriteMode::Xor);
    p.draw(xored);
    EXPECT_EQ(Take(xored), Take(copied));

    Canvas c;
    // A mixed background shows that the flip works on any colour: 5 ^ 6 = 3, and 3 ^ 6 = 5 again.
    FillPattern(c);
    const Snapshot before = Take(c);
    c.SetColor(6);
    c.SetWriteMode(WriteMode::Xor);
    p.draw(c);
    // Without this, a primitive that drew nothing would pass the restore check below.
    EXPECT_NE(Take(c), before);
    p.draw(c);
    EXPECT_EQ(Take(c), before);
  }
}

TEST(CanvasCircle, MidpointRingIsSymmetricAndReachesTheAxisPoints) {
  for (int r = 0; r <= 12; ++r) {
    SCOPED_TRACE("radius " + std::to_string(r));
    Canvas c;
    c.SetColor(15);
    const int cx = 100, cy = 100;
    c.Circle(cx, cy, r);
    EXPECT_EQ(c.GetPixel(cx + r, cy), 15);
    EXPECT_EQ(c.GetPixel(cx - r, cy), 15);
    EXPECT_EQ(c.GetPixel(cx, cy + r), 15);
    EXPECT_EQ(c.GetPixel(cx, cy - r), 15);
    // The window reaches two pixels past the radius on each side, so pixels just outside the ring
    // are checked as well.
    for (int dy = -r - 2; dy <= r + 2; ++dy) {
      for (int dx = -r - 2; dx <= r + 2; ++dx) {
        const uint8_t p = c.GetPixel(cx + dx, cy + dy);
        // The two mirrorings and the swap of dx and dy together relate all eight octants, so an
        // error in a single octant breaks at least one of these comparisons.
        EXPECT_EQ(p, c.GetPixel(cx - dx, cy + dy));
        EXPECT_EQ(p, c.GetPixel(cx + dx, cy - dy));
        EXPECT_EQ(p, c.GetPixel(cx + dy, cy + dx));
        if (p != 0) {
          const double d = std::hypot(dx, dy);
          // Strictly less than one pixel off the ideal circle. For radius 0 this admits the centre
          // alone, as its nearest neighbours are exactly 1.0 away.
          EXPECT_LT(std::abs(d - r), 1.0) << dx << "," << dy;
        }
      }
    }
  }
}

TEST(CanvasCircle, BackgroundRingBlanksGridPixelsThreeAwayFromTheCentre) {
  Canvas c;
  c.SetColor(12);
  c.Line(70, 15, 390, 15);
  c.Line(90, 15, 90, 335);
  c.SetColor(0);
  c.Circle(90, 15, 3);
  for (auto [x, y] : {std::pair{87, 15}, {93, 15}, {90, 12}, {90, 18}}) {
    EXPECT_EQ(c.GetPixel(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(c.GetPixel(90, 15), 12);  // the crossing itself stays
  EXPECT_EQ(c.GetPixel(86, 15), 12);
}

class CanvasFloodFill : public ::testing::Test {
 protected:
  // The tests rely on these colours: 15 draws the borders and is passed to FloodFill as the border
  // colour, 6 marks what was filled. Each test gets a fresh fixture, so one that changes the fill
  // style does not affect the next.
  CanvasFloodFill() {
    canvas.SetColor(15);
    canvas.SetFillStyleSolid(6);
  }
  Canvas canvas;
};

TEST_F(CanvasFloodFill, FillsAButtonInsideItsFrameOnly) {
  FillPattern(canvas);  // whatever the bar held before, border colour aside
  for (int y = 395; y < kScreenHeight; ++y) {
    for (int x = 0; x < 140; ++x) {
      // A leftover pixel in the border colour would stop the fill inside the button and spoil the
      // expected picture. The other colours stay, since the fill has to run over all of them up to
      // the border.
      if (canvas.GetPixel(x, y) == 15) canvas.PutPixel(x, y, 1);
    }
  }
  // Taken after the border colour is replaced and before the frame is drawn, so it holds what must
  // survive outside the button.
  const Snapshot before = Take(canvas);
  canvas.Rectangle(0, 400, 120, 435);
  canvas.FloodFill(1, 401, 15);
  for (int y = 395; y < kScreenHeight; ++y) {
    for (int x = 0; x < 140; ++x) {
      const bool frame = (x == 0 || x == 120 || y == 400 || y == 435) && x <= 120 && y >= 400 && y <= 435;
      const bool inside = x > 0 && x < 120 && y > 400 && y < 435;
      const uint8_t expected = frame ? 15 : inside ? 6 : before[static_cast<size_t>(y) * kScreenWidth + x];
      // ASSERT ends the test at the first wrong pixel; a leaking fill would otherwise report
      // thousands of them.
      ASSERT_EQ(canvas.GetPixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(CanvasFloodFill, DoesNotLeakThroughDiagonalOrCurvedBorders) {
  // Both borders are only 8-connected: a fill that stepped diagonally
  // would escape through them.
  canvas.Line(100, 50, 150, 100);
  canvas.Line(150, 100, 100, 150);
  canvas.Line(100, 150, 50, 100);
  canvas.Line(50, 100, 100, 50);
  canvas.Circle(400, 240, 30);
  canvas.FloodFill(100, 100, 15);
  // A second colour lets one scan tell the two fills apart and check each against its own shape.
  canvas.SetFillStyleSolid(4);
  canvas.FloodFill(400, 240, 15);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t p = canvas.GetPixel(x, y);
      if (p == 6) {
        // Pixels on the diamond's border have a distance sum of exactly 50, so everything inside
        // is below it.
        ASSERT_LT(std::abs(x - 100) + std::abs(y - 100), 50) << x << "," << y;
      }
      if (p == 4) {
        ASSERT_LT(std::hypot(x - 400, y - 240), 30.0) << x << "," << y;
      }
    }
  }
  // The scan above would also pass if nothing had been filled. These points show that the fills
  // ran and reached close to the borders: (100, 52) is near the diamond's upper tip, and (429,
  // 240) is one pixel inside the ring.
  EXPECT_EQ(canvas.GetPixel(100, 100), 6);
  EXPECT_EQ(canvas.GetPixel(100, 52), 6);
  EXPECT_EQ(canvas.GetPixel(429, 240), 4);
}

TEST_F(CanvasFloodFill, FillColourEqualToTheRegionFinishesAndLeavesItAlone) {
  // Black buttons on black: the monochrome scheme.
  canvas.SetFillStyleSolid(0);
  canvas.Rectangle(250, 445, 370, 479);
  canvas.PutPixel(300, 460, 14);  // stray text in the button
  // Filled and untouched pixels are both 0 here, so colour alone cannot tell the fill where it has
  // already been.
  canvas.FloodFill(251, 446, 15);
  EXPECT_EQ(canvas.GetPixel(300, 460), 0);
  // The frame is 121 wide and 35 high: two full rows, plus two columns of the 33 rows between
  // them. The same total of non-zero pixels shows that nothing else is left, the stray text
  // included.
  EXPECT_EQ(Count(canvas, 15), 2 * 121 + 2 * 33);
  EXPECT_EQ(CountNonZero(canvas), 2 * 121 + 2 * 33);
}

TEST_F(CanvasFloodFill, FollowsAWindingCorridorAcrossTheWholeScreen) {
  // Border rows every other row, each with a gap at alternating ends: one
  // corridor that doubles back 239 times.
  for (int y = 1; y < kScreenHeight; y += 2) {
    // Row 1 leaves its gap at the right end, row 3 at the left, and so on, so the fill has to
    // cross the full width before each way down.
    if ((y / 2) % 2 == 0) {
      canvas.Line(0, y, kScreenWidth - 2, y);
    } else {
      canvas.Line(1, y, kScreenWidth - 1, y);
    }
  }
  canvas.FloodFill(5, 0, 15);
  // Every pixel that is not border must be filled, including the gaps themselves.
  EXPECT_EQ(Count(canvas, 6), kScreenWidth * kScreenHeight - Count(canvas, 15));
  EXPECT_EQ(canvas.GetPixel(300, kScreenHeight - 1), kScreenHeight % 2 == 0 ? 15 : 6);
  EXPECT_EQ(canvas.GetPixel(300, kScreenHeight - 2), 6);
}

TEST_F(CanvasFloodFill, OpenScreenFillsEveryPixel) {
  // With no border pixel anywhere, only the screen edges stop the fill.
  canvas.FloodFill(320, 240, 15);
  EXPECT_EQ(Count(canvas, 6), kScreenWidth * kScreenHeight);
}

TEST_F(CanvasFloodFill, SeedOnTheBorderOrOffTheScreenFillsNothing) {
  canvas.Rectangle(10, 10, 50, 50);
  const Snapshot before = Take(canvas);
  canvas.FloodFill(10, 30, 15);
  canvas.FloodFill(-1, 30, 15);
  canvas.FloodFill(kScreenWidth, 30, 15);
  // Seeds are relative to the viewport, so x 40 becomes 600 + 40 = 640, one past the last column.
  canvas.SetViewPort(600, 400, 639, 479);
  canvas.FloodFill(40, 0, 15);  // 640 on the screen
  EXPECT_EQ(Take(canvas), before);
}

TEST(CanvasViewPort, ClearTouchesOnlyTheViewPort) {
  Canvas c;
  c.SetBkColor(1);
  c.ClearDevice();
  c.SetBkColor(3);
  c.SetViewPort(420, 200, 639, 240);
  c.ClearViewPort();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The viewport's corners are inclusive. Its right edge is the last screen column, so x needs
      // no upper test.
      const bool inside = x >= 420 && y >= 200 && y <= 240;
      ASSERT_EQ(c.ScreenPixel(x, y), inside ? 3 : 1) << x << "," << y;
    }
  }
  c.ClearDevice();  // the whole screen, whatever the viewport
  EXPECT_EQ(Count(c, 3), kScreenWidth * kScreenHeight);
}

TEST(CanvasViewPort, DrawingIsOffsetByTheCornerButNotClipped) {
  Canvas c;
  c.SetColor(15);
  c.SetViewPort(10, 425, 639, 479);
  c.Line(0, 0, 5, 0);
  c.PutPixel(-5, -5, 4);   // left of and above the viewport
  c.Line(700, 0, 700, 3);  // right of the screen: dropped, no harm
  c.Circle(0, 0, 3);
  EXPECT_EQ(c.ScreenPixel(10, 425), 15);
  EXPECT_EQ(c.ScreenPixel(15, 425), 15);
  EXPECT_EQ(c.ScreenPixel(5, 420), 4);
  EXPECT_EQ(c.ScreenPixel(10, 422), 15);  // top of the circle, outside the viewport
  EXPECT_EQ(c.ScreenPixel(7, 425), 15);
  // GetPixel adds the viewport's corner just as drawing does, so this reads screen (5, 420), the
  // same pixel that ScreenPixel read by its absolute position.
  EXPECT_EQ(c.GetPixel(-5, -5), 4);

  c.SetViewPort(50, 50, 10, 10);  // corners the wrong way round: ignored
  const Canvas::ViewPort vp = c.GetViewPort();
  EXPECT_EQ(vp.x1, 10);
  EXPECT_EQ(vp.y1, 425);
  c.SetViewPort(0, 0, 639, 479);
  c.Line(0, 0, 0, 0);
  EXPECT_EQ(c.ScreenPixel(0, 0), 15);
}

// An icon-sized picture with background pixels among its strokes.
void DrawPicture(Canvas& c) {
  c.SetColor(12);
  c.Rectangle(0, 0, 40, 20);
  c.SetColor(15);
  c.Line(0, 10, 40, 10);
  c.Circle(8, 10, 2);
}

TEST(CanvasImage, PutBackCopiesEveryPixelBackgroundIncluded) {
  Canvas c;
  DrawPicture(c);
  const Image icon = c.GetImage(0, 0, 40, 20);
  // Both corners belong to the capture, so 0..40 gives 41 columns. The comparison below uses 41 as
  // its row length, hence the ASSERT.
  ASSERT_EQ(icon.width, 41);
  ASSERT_EQ(icon.height, 21);
  c.ClearDevice();
  // Another picture where the icon goes, and marks just around it.
  c.SetColor(15);
  // This line crosses the icon's area, so any background pixel that PutImage skipped would let it
  // show through. The rectangle lies one pixel outside the icon and reveals a copy that is too
  // large.
  c.Line(30, 35, 70, 75);
  c.SetColor(9);
  c.Rectangle(29, 34, 71, 56);
  const Snapshot before = Take(c);
  c.PutImage(30, 35, icon);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool in_icon = x >= 30 && x <= 70 && y >= 35 && y <= 55;
      const uint8_t expected = in_icon ? icon.pixels[static_cast<size_t>(y - 35) * 41 + (x - 30)]
                                       : before[static_cast<size_t>(y) * kScreenWidth + x];
      ASSERT_EQ(c.ScreenPixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST(CanvasImage, CapturesAndPutsOverTheScreenEdge) {
  Canvas c;
  c.SetColor(7);
  c.Line(0, 0, 4, 0);
  const Image corner = c.GetImage(4, 4, -5, -5);  // corners in either order
  ASSERT_EQ(corner.width, 10);
  ASSERT_EQ(corner.pixels.size(), 100u);
  // The capture starts at screen -5, so screen (0, 0) is column 5 of row 5, at index 55.
  EXPECT_EQ(corner.pixels[5 * 10 + 5], 7);  // screen (0, 0)
  EXPECT_EQ(corner.pixels[5 * 10 + 9], 7);  // screen (4, 0)
  EXPECT_EQ(corner.pixels[0], 0);           // off the screen
  c.SetBkColor(9);
  c.ClearDevice();
  c.PutImage(630, 470, corner);  // its right and bottom rows fall off
  EXPECT_EQ(c.ScreenPixel(635, 475), 7);
  EXPECT_EQ(c.ScreenPixel(639, 475), 7);
  // Column 4 of the image was captured off the screen as 0 and is copied like any other pixel,
  // replacing the background 9.
  EXPECT_EQ(c.ScreenPixel(634, 475), 0);
  EXPECT_EQ(c.ScreenPixel(629, 475), 9);
  c.PutImage(-8, -8, corner);  // only its bottom-right 2x2 lands
  // Image columns and rows 8 and 9 land on screen 0 and 1. Screen (2, 0) is past them and keeps
  // its 9.
  EXPECT_EQ(c.ScreenPixel(0, 0), 0);
  EXPECT_EQ(c.ScreenPixel(2, 0), 9);
  const Image broken{5, 5, {}};  // pixels missing: ignored
  c.PutImage(0, 0, broken);
  EXPECT_EQ(c.ScreenPixel(0, 0), 0);
}

TEST(CanvasGeneration, GrowsWithEveryDrawingCall) {
  const std::vector<Primitive> calls = {
      {"PutPixel", [](Canvas& c) { c.PutPixel(1, 1, 3); }},
      {"Line", [](Canvas& c) { c.Line(0, 0, 10, 0); }},
      {"Rectangle", [](Canvas& c) { c.Rectangle(5, 5, 9, 9); }},
      {"Circle", [](Canvas& c) { c.Circle(20, 20, 3); }},
      {"FloodFill", [](Canvas& c) { c.FloodFill(20, 20, 15); }},
      {"ClearViewPort", [](Canvas& c) { c.SetViewPort(0, 0, 9, 9); c.ClearViewPort(); }},
      {"PutImage", [](Canvas& c) { c.PutImage(100, 100, Image{2, 1, {1, 2}}); }},
      {"OutTextXY", [](Canvas& c) { c.OutTextXY(100, 100, "Read"); }},
      {"Xor Line", [](Canvas& c) { c.SetWriteMode(WriteMode::Xor); c.Line(0, 0, 10, 0); }},
  };
  for (const Primitive& p : calls) {
    SCOPED_TRACE(p.what);
    Canvas c;
    c.SetColor(15);
    c.SetBkColor(2);
    c.SetFillStyleSolid(5);
    // Read after the setup calls, so their effect on the counter, if any, is not taken for that of
    // the drawing. The test asks only for growth, not for a step of a certain size.
    const uint64_t before = c.Generation();
    p.draw(c);
    EXPECT_GT(c.Generation(), before);
  }
}

TEST(CanvasSafety, AbsurdCoordinatesFinishQuicklyAndStayOnTheScreen) {
  Canvas c;
  c.SetColor(15);
  c.SetLineThickness(3);
  c.Line(-100000, 240, 100000, 240);  // clipped, yet the row comes out whole
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(c.ScreenPixel(x, 240), 15);
  // The distance between these end points is 2^32 - 1, which does not fit in an int, so it cannot
  // be computed in that type without overflow.
  c.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.Line(INT_MAX, 0, INT_MAX, 0);
  c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.Circle(0, 0, INT_MAX);
  c.Circle(INT_MAX, INT_MIN, 5);
  c.OutTextXY(INT_MAX / 2, INT_MIN / 2, "Pin/Label");
  c.OutTextXY(-30, 470, "Program");
  // The full range would need about 2^64 pixels; the capture has to come back empty instead of
  // trying to allocate them.
  EXPECT_TRUE(c.GetImage(INT_MIN, INT_MIN, INT_MAX, INT_MAX).pixels.empty());
  c.SetViewPort(INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX);
  // INT_MAX - 5 + 5 is exactly INT_MAX, the largest position that still fits in an int once the
  // viewport's corner is added.
  c.PutPixel(5, 5, 1);
  c.FloodFill(1, 1, 15);
  SUCCEED();
}

TEST(CanvasGolden, Primitives) {
  Canvas c;
  c.SetBkColor(0);
  c.ClearDevice();
  // Grid lines crossed by an Xor frame, rings of the editor's sizes.
  c.SetColor(12);
  for (int i = 0; i < 5; ++i) c.Line(70, 15 + 30 * i, 180, 15 + 30 * i);
  for (int k = 0; k < 4; ++k) c.Line(90 + 30 * k, 15, 90 + 30 * k, 155);
  c.SetWriteMode(WriteMode::Xor);
  c.SetLineThickness(3);
  c.SetColor(2);
  // Over black the frame shows as 2, and where it crosses a grid line as 12 ^ 2 = 14.
  c.Rectangle(80, 5, 190, 145);
  // Both settings persist, so without this reset the rings would be flipped into the grid instead
  // of replacing it.
  c.SetWriteMode(WriteMode::Copy);
  c.SetLineThickness(1);
  for (int k = 0; k < 4; ++k) {
    c.SetColor(k % 2 == 0 ? 15 : 0);
    c.Circle(90 + 30 * k, 45, 3);
  }
  c.SetColor(15);
  // Neighbouring centres are 2r + 5 apart and their radii add up to 2r + 1, which leaves three
  // blank columns between rings of any size. The centres run from x 230 for r 0 to 326 for r 8.
  for (int r = 0; r <= 8; ++r) c.Circle(230 + r * r + 4 * r, 30, r);
  // Lines of every slope, thin and thick.
  for (int a = 0; a < 16; ++a) {
    // Sixteen directions, 22.5 degrees apart. Even steps, the axes and diagonals, are thin and the
    // ones between them thick.
    const double t = a * 3.14159265358979 / 8;
    c.SetLineThickness(a % 2 == 0 ? 1 : 3);
    c.Line(320, 240, 320 + static_cast<int>(std::lround(90 * std::cos(t))),
           240 + static_cast<int>(std::lround(90 * std::sin(t))));
  }
  c.SetLineThickness(1);
  // Buttons filled up to their frames.
  c.SetFillStyleSolid(6);
  for (int k = 0; k < 5; ++k) {
    c.Rectangle(125 * k, 400, 125 * k + 120, 435);
    // The border argument has to match the frame's colour, still 15 from before the rings; the
    // disc's colour is therefore set only after the buttons are done.
    c.FloodFill(125 * k + 1, 401, 15);
  }
  c.SetColor(14);
  c.Circle(520, 120, 60);
  c.SetFillStyleSolid(3);
  c.FloodFill(520, 120, 14);
  EXPECT_TRUE(testing::MatchesGolden(c, "canvas_primitives"));
}

}  // namespace
}  // namespace gds
