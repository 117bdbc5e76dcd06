// Usage: bench_wait [count of 1 ms waits, default 3000] [--window] -- with --window, run under xvfb-run -a.
//
// How long the millisecond wait really takes: for 1, 70 and 500 ms waits,
// the mean, median, 99th percentile, shortest and longest, without a window (the system's
// wait) and, with --window, with the SDL window open and kept alive during
// the waits. Exits 1 if any wait came out shorter than asked or the mean
// 1 ms wait is 1.01 ms or more.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "figures.h"
#include "os/precise_wait.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double mean_ms, median_ms, p99_ms, min_ms, max_ms;
};

Figures Measure(Timebase& time, uint32_t ms, int count) {
  std::vector<double> took(static_cast<size_t>(count));
  for (double& t : took) {
    const auto start = Clock::now();
    time.DelayMs(ms);
    t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  std::sort(took.begin(), took.end());
  const double sum = std::accumulate(took.begin(), took.end(), 0.0);
  return {sum / count, took[took.size() / 2], took[took.size() * 99 / 100], took.front(), took.back()};
}

bool Report(const char* what, Timebase& time, int one_ms_count) {
  struct Row {
    uint32_t ms;
    int count;
  };
  const Row rows[] = {{1, one_ms_count}, {70, 20}, {500, 4}};
  bool ok = true;
  bool none_short = true;
  Figures one_ms{};
  for (const Row& row : rows) {
    const Figures f = Measure(time, row.ms, row.count);
    const bool short_wait = f.min_ms < row.ms;
    std::printf("%-12s %4u ms x %5d: mean %9.4f  median %9.4f  p99 %9.4f  min %9.4f  max %9.4f ms (mean %.4f times)%s\n",
                what, row.ms, row.count, f.mean_ms, f.median_ms, f.p99_ms, f.min_ms, f.max_ms, f.mean_ms / row.ms,
                short_wait ? "  SHORTER THAN ASKED" : "");
    if (short_wait) none_short = false;
    if (row.ms == 1) {
      one_ms = f;
      if (f.mean_ms >= 1.01) ok = false;
    }
  }
  ok = ok && none_short;
  using namespace bench;
  PrintRow("bench_wait", Format("A 1 ms wait, %s (%d waits; 70 and 500 ms waits checked too)", what, one_ms_count),
           Format("%.4f ms", one_ms.median_ms),
           Format("mean %.4f, p99 %.4f, min %.4f, max %.3f ms", one_ms.mean_ms, one_ms.p99_ms, one_ms.min_ms,
                  one_ms.max_ms),
           "mean < 1.01 ms, none shorter than asked", Verdict(ok));
  return ok;
}

int Run(int argc, char** argv) {
  int count = 3000;
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) {
      window = true;
    } else {
      count = std::max(1, std::atoi(argv[i]));
    }
  }

  SystemTimebase system;
  bool ok = Report("no window", system, count);

  if (window) {
    SdlPlatform platform;
    const int opened = platform.OpenGraphics();
    if (opened != 0) {
      std::printf("window wait: no window (%s)\n", platform.GraphErrorText(opened).c_str());
      return 1;
    }
    platform.Graphics().ClearDevice();
    ok = Report("window open", platform, count) && ok;
    platform.CloseGraphics();
  }
  std::printf("bench_wait: %s\n", ok ? "ok" : "GOAL MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
