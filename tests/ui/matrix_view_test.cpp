// SPDX-License-Identifier: GPL-3.0-or-later
// The matrix view: grid, XOR frame, labels, icons and crossing markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_run.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui_test_util.h"

namespace gds::test {
namespace {

// A cleared design of `size` pins drawn as the screen shows it after a
// clear: icons built, grid, then icons and markers.
void DrawView(UiRun& run, int16_t size, bool signal_labels = false) {
  // The size and label mode go in before anything is built or drawn, and the tests rely on them
  // still being set after ClearDesign when DrawGrid lays out the lines. The icons must exist
  // before DrawMatrix puts them on the screen.
  UiContext& ctx = run.Ctx();
  ctx.design.DeviceType = size;
  ctx.design.LabelMode = signal_labels;
  BuildIcons(ctx);
  ClearDesign(ctx.design);
  DrawGrid(ctx);
  DrawMatrix(ctx);
}

// Each test gets a newly built fixture, so its screen carries nothing over from the test before.
// The constructor only opens graphics in the parameter's scheme; a test has to call DrawView
// itself before it looks at pixels.
class MatrixViewTest : public ::testing::TestWithParam<NamedScheme> {
 protected:
  MatrixViewTest() : run(GetParam().scheme) {}
  const ColourScheme& Scheme() const { return GetParam().scheme; }
  UiRun run;
};

// With 22 pins there are 11 lines each way: rows at y = 15 + 30r, columns at x = 90 + 30k. The
// frame is three pixels wide and XORed over them, so a crossing of the two has a colour of its
// own. An open crossing blanks the line only at distance 3 from its centre, which is why distances
// 2 and 4 are probed as well.
TEST_P(MatrixViewTest, FrameCrossesTheGridInXorAndOpenCrossingsBlankTheLines) {
  DrawView(run, 22);
  ExpectPixels(run.Screen(), Scheme(),
               {
                   {80, 30, R::Frame, "left edge of the frame between rows"},
                   {79, 30, R::Frame, "left edge, outer column"},
                   {81, 30, R::Frame, "left edge, inner column"},
                   {82, 30, R::Back, "inside the frame"},
                   {240, 5, R::Frame, "top edge"},
                   {400, 200, R::Frame, "right edge"},
                   {79, 15, R::GridXorFrame, "row 0 through the left edge"},
                   {80, 15, R::GridXorFrame, "row 0 through the left edge"},
                   {81, 315, R::GridXorFrame, "row 10 through the left edge"},
                   {90, 324, R::GridXorFrame, "column 0 through the bottom edge"},
                   {390, 326, R::GridXorFrame, "column 10 through the bottom edge"},
                   {75, 15, R::Grid, "row 0 left of the frame"},
                   {390, 15, R::Grid, "end of row 0 at the last column"},
                   {391, 15, R::Back, "row 0 stops at 60 + 30n"},
                   {90, 100, R::Grid, "leftmost column between rows"},
                   {90, 330, R::Grid, "column 0 runs on below the frame to its icon"},
                   // Open crossing (1, 10), the leftmost of row 1, at (90, 45).
                   {90, 45, R::Grid, "centre of an open crossing"},
                   {87, 45, R::Back, "row line blanked left of an open crossing"},
                   {93, 45, R::Back, "row line blanked right of it"},
                   {90, 42, R::Back, "column line blanked above it"},
                   {90, 48, R::Back, "column line blanked below it"},
                   {92, 45, R::Grid, "row line inside the ring"},
                   {94, 45, R::Grid, "row line outside the ring"},
                   {90, 41, R::Grid, "column line outside the ring"},
               });
}

TEST_P(MatrixViewTest, ConnectedCrossingsShowARingThatGoesAwayWhenOpened) {
  DrawView(run, 22);
  UiContext& ctx = run.Ctx();
  // The second Matrix index counts from the right: crossing (r, c) lies at x = 90 + 30 * (10 - c),
  // y = 15 + 30r. So (0, 10) is at (90, 15) and (10, 0) at (390, 315), with the ring 3 pixels out
  // from there.
  ctx.design.Matrix[0][10] = 0;  // leftmost crossing of the top row
  ctx.design.Matrix[10][0] = 0;  // rightmost crossing of the bottom row
  DrawMatrix(ctx);
  ExpectPixels(run.Screen(), Scheme(),
               {
                   {87, 15, R::Fore, "ring of (0, 10), left"},
                   {90, 12, R::Fore, "ring of (0, 10), top"},
                   {90, 15, R::Grid, "centre of a connected crossing"},
                   {393, 315, R::Fore, "ring of (10, 0), right"},
                   {390, 318, R::Fore, "ring of (10, 0), bottom"},
                   {117, 15, R::Back, "(0, 9) stays open"},
               });

  ctx.design.Matrix[0][10] = 5;  // any non-zero byte is open
  ctx.design.Matrix[10][0] = 1;
  DrawMatrix(ctx);
  // The reference never had a connected crossing, so a ring pixel that reopening failed to blank
  // shows up as a difference anywhere on the screen.
  UiRun never(GetParam().scheme);
  DrawView(never, 22);
  EXPECT_EQ(FirstDifference(run.Screen(), never.Screen()), "");
}

// The same screen is reused for every starting mode, so remains of an icon from an earlier pass
// would be caught too.
TEST_P(MatrixViewTest, AnIconPutOverAnotherLeavesNoTrace) {
  DrawView(run, 18);
  UiContext& ctx = run.Ctx();
  for (uint8_t mode = pmOpen; mode <= pmWire; ++mode) {
    SCOPED_TRACE("from mode " + std::to_string(mode));
    ctx.design.PinModes[0][4] = mode;
    ctx.design.PinModes[1][2] = mode;
    DrawMatrix(ctx);
    // Adding 3 modulo 6 always lands on a different mode: 1 becomes 4, and 4 becomes 1.
    ctx.design.PinModes[0][4] = (mode + 3) % 6;
    ctx.design.PinModes[1][2] = (mode + 3) % 6;
    DrawMatrix(ctx);

    // The reference goes from the cleared design's icons straight to the final ones, so a
    // difference can only come from the modes shown in between.
    UiRun direct(GetParam().scheme);
    DrawView(direct, 18);
    direct.Ctx().design.PinModes[0][4] = (mode + 3) % 6;
    direct.Ctx().design.PinModes[1][2] = (mode + 3) % 6;
    DrawMatrix(direct.Ctx());
    EXPECT_EQ(FirstDifference(run.Screen(), direct.Screen()), "");
  }
}

// With 14 pins the last row is at y = 15 + 30 * 6 = 195 and the last column at x = 90 + 30 * 6 =
// 270. Wire and grid line must meet without a gap or overlap: 70 to 71 on the left, 215 to 214 at
// the bottom.
TEST_P(MatrixViewTest, WireIconsJoinTheirGridLines) {
  DrawView(run, 14);
  UiContext& ctx = run.Ctx();
  ctx.design.PinModes[0][6] = pmWire;  // bottom-left pin
  ctx.design.PinModes[1][0] = pmWire;  // rightmost bottom pin, k = 6
  DrawMatrix(ctx);
  ExpectPixels(run.Screen(), Scheme(),
               {
                   {30, 195, R::Fore, "left wire at its pin end"},
                   {70, 195, R::Fore, "left wire where row 6 begins"},
                   {71, 195, R::Grid, "row 6 carries on"},
                   {270, 215, R::Fore, "bottom wire where column 0 ends"},
                   {270, 255, R::Fore, "bottom wire at its pin end"},
                   {270, 214, R::Grid, "column 0 below the frame"},
                   {270, 205, R::GridXorFrame, "column 0 in the frame's bottom edge"},
               });
}

// The expectations name colour roles instead of colour numbers, so one table of pixels serves
// every scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, MatrixViewTest, ::testing::ValuesIn(kSchemes), SchemeName);

// Labels as the user reads them: left column top to bottom, bottom row left
// to right, with the leading space of single-digit pin numbers.
struct LabelCase {
  int16_t size;
  bool signal_labels;
  // Both lists need size / 2 entries, since the drawing loops index them up to that count without
  // a check.
  std::vector<std::string> left;
  std::vector<std::string> bottom;
};

TEST(MatrixLabels, EverySizeAndModeShowsItsLabelsInLightGrey) {
  const LabelCase cases[] = {
      {22, false,
       {" 1", " 2", " 3", " 5", " 6", " 8", " 9", "10", "12", "13", "14"},
       {"15", "16", "17", "19", "20", "22", "23", "24", "26", "27", "28"}},
      {18, false,
       {" 1", " 2", " 3", " 5", " 7", " 8", "10", "11", "12"},
       {"13", "14", "15", "17", "19", "20", "22", "23", "24"}},
      {14, false, {" 1", " 2", " 3", " 6", " 8", " 9", "10"}, {"11", "12", "13", "16", "18", "19", "20"}},
      {22, true,
       {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10"},
       {"B10", "B9", "B8", "B7", "B6", "B5", "B4", "B3", "B2", "B1", "B0"}},
      {18, true, {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}, {"B8", "B7", "B6", "B5", "B4", "B3", "B2", "B1", "B0"}},
      {14, true, {"A0", "A1", "A2", "A3", "A4", "A5", "A6"}, {"B6", "B5", "B4", "B3", "B2", "B1", "B0"}},
  };
  for (const NamedScheme& scheme : kSchemes) {
    for (const LabelCase& c : cases) {
      SCOPED_TRACE(std::string(scheme.name) + ", " + std::to_string(c.size) + (c.signal_labels ? " signals" : " pins"));
      UiRun run(scheme.scheme);
      UiContext& ctx = run.Ctx();
      ctx.design.DeviceType = c.size;
      ctx.design.LabelMode = c.signal_labels;
      Blank(run.Screen(), scheme.scheme);
      // The grid alone is enough here: DrawGrid paints the labels, so no icons are built and no
      // markers drawn.
      DrawGrid(ctx);

      const int n = c.size / 2;
      Canvas expected;
      Blank(expected, scheme.scheme);
      // The label colour is a fixed number, not taken from the scheme, so it has to be the same in
      // all schemes.
      expected.SetColor(7);
      expected.SetTextStyle(FontId::Small, TextDirection::Horizontal, 6);
      // Labels start 10 pixels above their row line and, in the bottom row, 10 pixels left of
      // their column line: row 0 at y = 15 has its label at 5, column 0 at x = 90 has its label at
      // 80.
      for (int i = 0; i < n; ++i) expected.OutTextXY(0, 5 + 30 * i, c.left[i]);
      for (int k = 0; k < n; ++k) expected.OutTextXY(80 + 30 * k, 45 + 30 * n, c.bottom[k]);
      // The label column left of the icons, and the label row under them.
      EXPECT_EQ(FirstDifference(run.Screen(), expected, 0, 0, 29, 399), "");
      EXPECT_EQ(FirstDifference(run.Screen(), expected, 0, 45 + 30 * n, kScreenWidth - 1, 399), "");
    }
  }
}

TEST(MatrixGrid, ShrinksWithTheChip) {
  struct Case {
    int16_t size;
    // This is 90 + 30 * (size / 2 - 1), for example 90 + 30 * 8 = 330 for 18 pins.
    int last;  // last grid line, both directions
  };
  for (const Case c : {Case{22, 390}, Case{18, 330}, Case{14, 270}}) {
    SCOPED_TRACE(c.size);
    UiRun run;
    DrawView(run, c.size);
    const Canvas& screen = run.Screen();
    const ColourScheme& s = kColourScheme;
    // The frame runs 10 pixels beyond the last lines. The last row is at y = last - 75, hence last
    // - 65 for the bottom edge: 22 pins give 400 and 325.
    const int frame_right = c.last + 10, frame_bottom = c.last - 65;
    // Height 100 lies between the rows at 75 and 105 and clear of the crossing markers, so the
    // plain line colour shows.
    EXPECT_EQ(screen.ScreenPixel(c.last, 100), s.GridColour) << "last column";
    EXPECT_EQ(screen.ScreenPixel(c.last + 30, 100), s.BackColour) << "no column after it";
    // x 105 lies between two columns and between two bottom icons.
    EXPECT_EQ(screen.ScreenPixel(105, frame_bottom - 10), s.GridColour) << "last row";
    EXPECT_EQ(screen.ScreenPixel(105, frame_bottom + 20), s.BackColour) << "no row after it";
    EXPECT_EQ(screen.ScreenPixel(frame_right, 100), s.FrameColour) << "right edge of the frame";
    EXPECT_EQ(screen.ScreenPixel(200, frame_bottom), s.FrameColour) << "bottom edge of the frame";
  }
}

}  // namespace
}  // namespace gds::test
