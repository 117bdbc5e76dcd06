// Usage: xvfb-run -a -s "-screen 0 1024x768x24" frame_bench [Google Benchmark flags]
//
// What showing one frame costs in the real SDL window: the canvas turned
// into the window's texture (16 colours to 32-bit pixels, 640x480) and the
// picture presented with the pointer over it, without vsync as a wait shows
// it; the present alone, as when only the pointer moved; and frames back to
// back with vsync, as the idle polls show them, where the present waits for
// the display's refresh (so that figure is the refresh, not the cost).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "gbench_table.h"
#include "pc/mouse.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

void UploadAndPresent(benchmark::State& state, SdlPlatform& platform, bool vsync) {
  Canvas& canvas = platform.Graphics();
  uint8_t colour = 1;
  for (auto _ : state) {
    canvas.PutPixel(320, 240, colour);  // a changed canvas: uploaded again
    colour = static_cast<uint8_t>(colour % 15 + 1);
    platform.PresentNow(vsync);
  }
}

void PresentOnly(benchmark::State& state, SdlPlatform& platform) {
  for (auto _ : state) platform.PresentNow(false);
}

int Run(int argc, char** argv) {
  // One window for all the benchmarks: SDL's video is process-wide.
  SdlPlatform platform;
  MouseReset(platform);
  const int opened = platform.OpenGraphics();
  if (opened != 0) {
    std::printf("frame_bench: no window: %s\n", platform.GraphErrorText(opened).c_str());
    return 1;
  }
  Canvas& canvas = platform.Graphics();
  canvas.SetColor(14);
  for (int y = 0; y < kScreenHeight; y += 8) canvas.Line(0, y, kScreenWidth - 1, kScreenHeight - 1 - y);
  canvas.OutTextXY(40, 40, "One frame");
  MouseShow(platform, true);

  benchmark::RegisterBenchmark("BM_UploadAndPresent", UploadAndPresent, std::ref(platform), false)->UseRealTime();
  benchmark::RegisterBenchmark("BM_PresentOnly", PresentOnly, std::ref(platform))->UseRealTime();
  benchmark::RegisterBenchmark("BM_UploadAndPresentVsync", UploadAndPresent, std::ref(platform), true)->UseRealTime();
  const int rc = bench::RunWithTable(
      "frame_bench", argc, argv,
      {
          {"BM_UploadAndPresent/real_time", "One frame shown: canvas uploaded to the texture and presented", "—"},
          {"BM_UploadAndPresentVsync/real_time", "Frames back to back with vsync, as idle polls show them (the refresh, not the cost)", "—"},
      });
  platform.CloseGraphics();
  return rc;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
