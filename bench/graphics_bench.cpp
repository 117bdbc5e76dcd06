// SPDX-License-Identifier: GPL-3.0-or-later
// How long the canvas takes for the drawing the editor does: a complete
// screen (panels, buttons with their fills, grid, frame, labels, 22 icons,
// 121 crossing rings), and the pieces that dominate it.
#include <benchmark/benchmark.h>

#include <string>

#include "gbench_table.h"
#include "pc/gfx/canvas.h"

namespace gds {
namespace {

// Each button is outlined, filled and only then labelled. Outline and label both use colour 15,
// which is also the border colour of FloodFill, so labels drawn first would act as barriers inside
// the fill. Buttons are 120 wide with a step of 125: the last spans x 500 to 620.
void DrawButtons(Canvas& c) {
  static constexpr const char* kTop[] = {"Read", "Program", "Verify", "Clear", "Edit ID"};
  static constexpr const char* kBottom[] = {"Load File", "Save File", "Pin/Label", "Device", "Quit"};
  static constexpr int kTopX[] = {35, 135, 275, 405, 520};
  static constexpr int kBottomX[] = {10, 135, 255, 400, 535};
  c.SetColor(15);
  c.SetFillStyleSolid(6);
  c.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
  for (int k = 0; k < 5; ++k) {
    const int x = 125 * k;
    c.Rectangle(x, 400, x + 120, 435);
    // The seed lies one pixel inside the corner, because the outline itself is the border.
    c.FloodFill(x + 1, 401, 15);
    c.Rectangle(x, 445, x + 120, 479);
    c.FloodFill(x + 1, 446, 15);
  }
  for (int k = 0; k < 5; ++k) {
    c.OutTextXY(kTopX[k], 400, kTop[k]);
    c.OutTextXY(kBottomX[k], 445, kBottom[k]);
  }
}

void DrawFullScreen(Canvas& c, const Image& icon_h, const Image& icon_v) {
  const int n = 11;
  c.ClearDevice();
  c.SetColor(14);
  c.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  c.OutTextXY(415, 0, "Vantrel Editor/Prog.");
  c.OutTextXY(415, 25, "v1.0");
  DrawButtons(c);
  c.SetViewPort(420, 250, 639, 350);
  c.ClearViewPort();
  // The full view port returns before the remaining drawing, whose coordinates span the whole
  // screen.
  c.SetViewPort(0, 0, 639, 479);
  c.SetColor(14);
  c.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  c.OutTextXY(465, 300, "ID : ABCD");
  c.OutTextXY(425, 250, "Device : ispGDS22");
  c.OutTextXY(420, 200, "Status : Not Changed");
  c.SetColor(12);
  // Rows and columns cross at (90 + 30k, 15 + 30i), from (90, 15) to (390, 315), the same points
  // the rings are centred on.
  for (int i = 0; i < n; ++i) c.Line(70, 15 + 30 * i, 60 + 30 * n, 15 + 30 * i);
  for (int k = 0; k < n; ++k) c.Line(90 + 30 * k, 15, 90 + 30 * k, 5 + 30 * n);
  // Where the frame meets a grid line, xor gives 12 ^ 2 = 14. Copy mode and thickness 1 must be
  // restored afterwards, as the later drawing and the next iteration rely on them.
  c.SetWriteMode(WriteMode::Xor);
  c.SetLineThickness(3);
  c.SetColor(2);
  c.Rectangle(80, 5, 70 + 30 * n, 30 * n - 5);
  c.SetWriteMode(WriteMode::Copy);
  c.SetLineThickness(1);
  c.SetColor(7);
  c.SetTextStyle(FontId::Small, TextDirection::Horizontal, 6);
  static constexpr const char* kLeft[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10"};
  static constexpr const char* kBottom[] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10"};
  for (int i = 0; i < n; ++i) c.OutTextXY(0, 5 + 30 * i, kLeft[i]);
  // Labels run backwards: B10 at k = 0, B0 at k = 10.
  for (int k = 0; k < n; ++k) c.OutTextXY(80 + 30 * k, 45 + 30 * n, kBottom[n - 1 - k]);
  for (int i = 0; i < n; ++i) c.PutImage(30, 5 + 30 * i, icon_h);
  for (int k = 0; k < n; ++k) c.PutImage(80 + 30 * k, 5 + 30 * n, icon_v);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      // 40 of the 121 rings get colour 15, the other 81 colour 0.
      c.SetColor((i + k) % 3 == 0 ? 15 : 0);
      c.Circle(90 + 30 * k, 15 + 30 * i, 3);
    }
  }
}

void BM_FullEditorScreen(benchmark::State& state) {
  Canvas c;
  c.SetColor(12);
  c.Rectangle(0, 0, 40, 20);
  c.SetColor(15);
  c.SetTextStyle(FontId::Small, TextDirection::Horizontal, 5);
  c.OutTextXY(5, 2, "OPEN");
  // Both icons are cut from the same corner before the loop, since every frame begins by clearing
  // the canvas.
  const Image icon_h = c.GetImage(0, 0, 40, 20);
  const Image icon_v = c.GetImage(0, 0, 20, 40);
  for (auto _ : state) {
    DrawFullScreen(c, icon_h, icon_v);
    benchmark::DoNotOptimize(c.Pixels());
  }
}
BENCHMARK(BM_FullEditorScreen);

void BM_ButtonBar(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    // Cleared each time, so that the fills don't meet the previous round's labels.
    c.ClearDevice();
    DrawButtons(c);
    benchmark::DoNotOptimize(c.Pixels());
  }
}
BENCHMARK(BM_ButtonBar);

void BM_FloodFillWholeScreen(benchmark::State& state) {
  Canvas c;
  uint8_t colour = 1;
  for (auto _ : state) {
    c.SetFillStyleSolid(colour);
    // Cycles through 1 to 14 (14 % 14 + 1 = 1), so it skips the border colour 15 and each fill
    // changes the colour left by the last.
    colour = static_cast<uint8_t>(colour % 14 + 1);
    c.FloodFill(320, 240, 15);
    benchmark::DoNotOptimize(c.Pixels());
  }
}
BENCHMARK(BM_FloodFillWholeScreen);

void BM_DialogText(benchmark::State& state) {
  Canvas c;
  c.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
  const std::string text = "Changing device size will clear data, continue ?";
  for (auto _ : state) {
    // The width is measured inside the loop, so centring the text around x = 320 is part of the
    // timed cost.
    c.OutTextXY(320 - c.TextWidth(text) / 2, 400, text);
    benchmark::DoNotOptimize(c.Pixels());
  }
}
BENCHMARK(BM_DialogText);

}  // namespace
}  // namespace gds

int main(int argc, char** argv) {
  return gds::bench::RunWithTable(
      "graphics_bench", argc, argv,
      {});  // the editor's own drawing goes into the table from ui_bench
}
