// SPDX-License-Identifier: GPL-3.0-or-later
// What a click costs the editor before anything is shown: DrawMatrix (every
// pin icon and crossing ring, redrawn at the top of every pass of the main
// loop) for the three chip sizes, a crossing toggled and the matrix redrawn
// as the main loop does it, and the whole first screen of start-up. On the
// headless platform, so the canvas work alone is timed.
#include <benchmark/benchmark.h>

#include "core/design.h"
#include "gbench_table.h"
#include "support/ui_run.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {
namespace {

// A busy design: every other crossing connected, the pins in all six modes.
void FillDesign(Design& design, int device_type) {
  design.DeviceType = static_cast<int16_t>(device_type);
  for (int i = 0; i < kMaxPins; ++i) {
    for (int j = 0; j < kMaxPins; ++j) design.Matrix[i][j] = static_cast<uint8_t>((i + j) % 2);
    design.PinModes[0][i] = static_cast<uint8_t>(i % kPinModeCount);
    design.PinModes[1][i] = static_cast<uint8_t>((i + 3) % kPinModeCount);
  }
}

void BM_DrawMatrix(benchmark::State& state) {
  test::UiRun run;
  test::UiContext& ctx = run.Ctx();
  test::DrawStartScreen(ctx);
  FillDesign(ctx.design, static_cast<int>(state.range(0)));
  ClearScreen(ctx);
  DrawGrid(ctx);
  for (auto _ : state) {
    DrawMatrix(ctx);
    benchmark::DoNotOptimize(run.Screen().Pixels());
  }
}
BENCHMARK(BM_DrawMatrix)->Arg(22)->Arg(18)->Arg(14);

// The in-process part of a click on a crossing: the cell toggled, the
// status line checked (redrawn only on the first change) and the matrix
// redrawn, as a pass of the event loop does.
void BM_ToggleCellAndRedraw(benchmark::State& state) {
  test::UiRun run;
  test::UiContext& ctx = run.Ctx();
  test::DrawStartScreen(ctx);
  for (auto _ : state) {
    ToggleCell(ctx.design, 5, 5);
    if (!StatusIsCurrent(ctx)) DrawStatus(ctx);
    DrawMatrix(ctx);
    benchmark::DoNotOptimize(run.Screen().Pixels());
  }
}
BENCHMARK(BM_ToggleCellAndRedraw);

void BM_DrawStartScreen(benchmark::State& state) {
  test::UiRun run;
  test::UiContext& ctx = run.Ctx();
  for (auto _ : state) {
    ClearScreen(ctx);
    test::DrawStartScreen(ctx);
    benchmark::DoNotOptimize(run.Screen().Pixels());
  }
}
BENCHMARK(BM_DrawStartScreen);

}  // namespace
}  // namespace gds

int main(int argc, char** argv) {
  return gds::bench::RunWithTable(
      "ui_bench", argc, argv,
      {
          {"BM_DrawMatrix/22", "DrawMatrix, ispGDS22 (22 icons, 121 rings)", "—"},
          {"BM_DrawStartScreen", "The whole first screen drawn (icons built, panels, grid, matrix)", "—"},
      });
}
