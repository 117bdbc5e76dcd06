// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: xvfb-run -a -s "-screen 0 1024x768x24" frame_bench [Google Benchmark flags]
//
// What showing one frame costs in the real SDL window, on each way of
// showing it (the window surface, SDL's renderer), without vsync as a wait
// shows it: a frame in which one pixel changed (a toggled crossing is a few
// dozen), a whole new screen (Pin/Label, Device), and a frame in which only
// the pointer moved. With vsync on the renderer, frames back to back wait
// for the display's refresh (so that figure is the refresh, not the cost).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gbench_table.h"
#include "pc/mouse.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

// One window at a time (SDL's video is process-wide): opened for the path
// the benchmark asks for, kept while the next one asks for the same.
class Windows {
 public:
  SdlPlatform* For(bool renderer) {
    if (platform_ != nullptr && renderer_ == renderer) return platform_.get();
    platform_.reset();
    renderer_ = renderer;
    platform_ = std::make_unique<SdlPlatform>(SdlOptions{"1", renderer, false});
    MouseReset(*platform_);
    const int opened = platform_->OpenGraphics();
    if (opened != 0) {
      std::printf("frame_bench: no window: %s\n", platform_->GraphErrorText(opened).c_str());
      platform_.reset();
      return nullptr;
    }
    Canvas& canvas = platform_->Graphics();
    canvas.SetColor(14);
    for (int y = 0; y < kScreenHeight; y += 8) canvas.Line(0, y, kScreenWidth - 1, kScreenHeight - 1 - y);
    canvas.OutTextXY(40, 40, "One frame");
    MouseShow(*platform_, true);
    platform_->PresentNow(false);
    return platform_.get();
  }
  void Close() { platform_.reset(); }

 private:
  std::unique_ptr<SdlPlatform> platform_;
  bool renderer_ = false;
};

enum class Change { OnePixel, WholeScreen, Pointer };

void ShowFrames(benchmark::State& state, Windows& windows, bool renderer, Change change, bool vsync) {
  SdlPlatform* platform = windows.For(renderer);
  if (platform == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  Canvas& canvas = platform->Graphics();
  uint8_t colour = 1;
  int x = 100;
  for (auto _ : state) {
    switch (change) {
      case Change::OnePixel:
        canvas.PutPixel(100, 100, colour);  // away from the pointer
        break;
      case Change::WholeScreen:
        canvas.SetBkColor(colour);
        canvas.ClearDevice();
        break;
      case Change::Pointer:
        x = x == 100 ? 300 : 100;
        platform->Mouse().MoveTo(x, 200);
        break;
    }
    colour = static_cast<uint8_t>(colour % 15 + 1);
    platform->PresentNow(vsync);
  }
  canvas.SetBkColor(0);
}

int Run(int argc, char** argv) {
  Windows windows;
  struct Kind {
    const char* name;
    const char* what;
    Change change;
  };
  const Kind kinds[] = {
      {"OnePixel", "One frame shown, one pixel changed", Change::OnePixel},
      {"WholeScreen", "One frame shown, the whole screen new", Change::WholeScreen},
      {"PointerMoved", "One frame shown, only the pointer moved", Change::Pointer},
  };
  std::vector<bench::TableRow> rows;
  for (const bool renderer : {false, true}) {
    const std::string path = renderer ? "renderer" : "window surface";
    for (const Kind& kind : kinds) {
      const std::string name = std::string("BM_") + kind.name + (renderer ? "/renderer" : "/surface");
      benchmark::RegisterBenchmark(name.c_str(), ShowFrames, std::ref(windows), renderer, kind.change, false)
          ->UseRealTime();
      rows.push_back({name + "/real_time", std::string(kind.what) + ", " + path, "—"});
    }
  }
  benchmark::RegisterBenchmark("BM_OnePixelVsync/renderer", ShowFrames, std::ref(windows), true, Change::OnePixel,
                               true)
      ->UseRealTime();
  rows.push_back({"BM_OnePixelVsync/renderer/real_time",
                  "Frames back to back with vsync on the renderer (the refresh, not the cost)", "—"});
  const int rc = bench::RunWithTable("frame_bench", argc, argv, rows);
  windows.Close();
  return rc;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
