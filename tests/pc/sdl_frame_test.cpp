// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows, without SDL: the picture's place in windows of
// every size, which canvas pixel a window pixel is, our pointer, and the
// changed rectangles that are all that goes to the display.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/sdl/frame.h"

namespace gds {
namespace {

using Frame = std::vector<uint8_t>;

Frame Blank() { return Frame(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0); }
uint8_t& At(Frame& frame, int x, int y) { return frame[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)]; }

TEST(PictureGeometry, LargestWholeFactorCentredInAnyWindow) {
  struct Case {
    int width, height;
    PictureGeometry expected;
  };
  const Case cases[] = {
      {640, 480, {1, 0, 0}},
      {1280, 960, {2, 0, 0}},
      {1279, 960, {1, 319, 240}},  // one pixel short of 2
      {1500, 1000, {2, 110, 20}},
      {2560, 1440, {3, 320, 0}},    // full screen on a 1440p monitor
      {3840, 2160, {4, 640, 120}},  // and on a 4K one
      {600, 400, {1, -20, -40}},    // smaller than the picture: its middle shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(PictureGeometry::ForWindow(c.width, c.height), c.expected);
  }
}

TEST(PictureGeometry, WindowPixelsMapToCanvasPixelsAndTheMarginsToNothing) {
  const PictureGeometry g{2, 110, 20};
  struct Case {
    int x, y;
    std::optional<CanvasPoint> expected;
  };
  const Case cases[] = {
      {110, 20, CanvasPoint{0, 0}},
      {111, 21, CanvasPoint{0, 0}},  // the same 2x2 block
      {112, 22, CanvasPoint{1, 1}},
      {110 + 1279, 20 + 959, CanvasPoint{639, 479}},
      {109, 500, std::nullopt},  // left margin
      {110 + 1280, 500, std::nullopt},
      {500, 19, std::nullopt},
      {500, 20 + 960, std::nullopt},
      {-5, -5, std::nullopt},  // outside the window altogether
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(g.ToCanvas(c.x, c.y), c.expected);
  }
  EXPECT_EQ((PictureGeometry{1, -20, -40}.ToCanvas(0, 0)), (CanvasPoint{20, 40})) << "a window smaller than the picture";
}

TEST(ChangedRects, CoverEveryChangeAndLittleElse) {
  Frame before = Blank(), after = Blank();
  EXPECT_TRUE(ChangedRects(before.data(), after.data()).empty());

  At(after, 100, 100) = 3;
  EXPECT_EQ(ChangedRects(before.data(), after.data()), (std::vector<CanvasRect>{{96, 96, 16, 16}}));

  // Tiles below each other with the same extent make one rectangle.
  At(after, 100, 115) = 3;
  At(after, 100, 120) = 3;
  EXPECT_EQ(ChangedRects(before.data(), after.data()), (std::vector<CanvasRect>{{96, 96, 16, 32}}));

  // Everything changed: one rectangle.
  Frame all = Blank();
  for (uint8_t& pixel : all) pixel = 7;
  EXPECT_EQ(ChangedRects(before.data(), all.data()), (std::vector<CanvasRect>{{0, 0, kScreenWidth, kScreenHeight}}));
}

TEST(ChangedRects, CopyingThemOverTheOldFrameGivesTheNewOne) {
  std::mt19937 random(14);
  std::uniform_int_distribution<int> x_of(0, kScreenWidth - 1), y_of(0, kScreenHeight - 1), count_of(1, 300);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Frame before = Blank(), after = Blank();
    const int changes = count_of(random);
    for (int i = 0; i < changes; ++i) At(after, x_of(random), y_of(random)) = static_cast<uint8_t>(1 + i % 15);
    const std::vector<CanvasRect> rects = ChangedRects(before.data(), after.data());
    long area = 0;
    for (const CanvasRect& r : rects) {
      area += static_cast<long>(r.width) * r.height;
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) At(before, x, y) = At(after, x, y);
      }
    }
    EXPECT_EQ(before, after);
    EXPECT_LE(area, static_cast<long>(changes) * 16 * 16) << "no more than one tile per change";
  }
}

TEST(FrameTracker, ThePointerIsPartOfTheFrameAndOnlyWhatMovedIsSent) {
  const Frame canvas = Blank();
  FrameTracker frames;
  EXPECT_EQ(frames.Compose(canvas.data(), std::nullopt, true).size(), 1u) << "the first frame whole";
  frames.MarkShown();
  EXPECT_TRUE(frames.Compose(canvas.data(), std::nullopt, false).empty());
  frames.MarkShown();

  const std::vector<CanvasRect> drawn = frames.Compose(canvas.data(), CanvasPoint{40, 40}, false);
  // The arrow's narrow top in one tile, its wider bottom over two.
  EXPECT_EQ(drawn, (std::vector<CanvasRect>{{32, 32, 16, 16}, {32, 48, 32, 16}}));
  EXPECT_EQ(frames.Frame()[40 * kScreenWidth + 40], 0) << "the tip's outline, black";
  EXPECT_EQ(frames.Frame()[43 * kScreenWidth + 41], 15) << "inside, white";
  EXPECT_EQ(canvas[43 * kScreenWidth + 41], 0) << "never drawn into the canvas";
  frames.MarkShown();
  EXPECT_EQ(frames.Compose(canvas.data(), std::nullopt, false), drawn) << "taken away again where it was";
}

TEST(StampPointer, IsClippedAtEveryEdge) {
  for (const CanvasPoint at : {CanvasPoint{635, 470}, CanvasPoint{-5, -8}, CanvasPoint{639, 0}, CanvasPoint{0, 479}}) {
    Frame frame = Blank();
    StampPointer(frame.data(), at.x, at.y);  // the sanitizers see a stray write
    if (at.x >= 0 && at.y >= 0) {
      EXPECT_EQ(At(frame, at.x, at.y), 0);
    }
  }
  Frame frame = Blank();
  StampPointer(frame.data(), 635, 470);
  EXPECT_EQ(At(frame, 636, 472), 15) << "the visible part is drawn";
}

}  // namespace
}  // namespace gds
