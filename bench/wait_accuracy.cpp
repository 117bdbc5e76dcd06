// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_wait [count of 1 ms waits, default 3000] [--window] -- with --window, run under xvfb-run -a.
//
// How long the millisecond wait really takes: for 1, 70 and 500 ms waits,
// the mean, median, 99th percentile, shortest and longest, without a window (the system's
// wait) and, with --window, with the SDL window open and kept alive during
// the waits, on each way of showing its picture (window surface, renderer).
// Without a window it also reports the spin margin the wait settled on
// (how long before each deadline it stops sleeping, learnt from how late
// its sleeps woke). Under the lateness preload (late_wake.cpp) the rows
// say how late the sleeps were made to wake.
// Exits 1 if any wait came out shorter than asked or the mean 1 ms wait is
// 1.01 ms or more.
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

bool Report(const std::string& what, Timebase& time, int one_ms_count, const PreciseWaiter* waiter = nullptr) {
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
    std::printf("%-28s %4u ms x %5d: mean %9.4f  median %9.4f  p99 %9.4f  min %9.4f  max %9.4f ms (mean %.4f times)%s\n",
                what.c_str(), row.ms, row.count, f.mean_ms, f.median_ms, f.p99_ms, f.min_ms, f.max_ms, f.mean_ms / row.ms,
                short_wait ? "  SHORTER THAN ASKED" : "");
    if (short_wait) none_short = false;
    if (row.ms == 1) {
      one_ms = f;
      if (f.mean_ms >= 1.01) ok = false;
    }
  }
  ok = ok && none_short;
  using namespace bench;
  std::string margin;
  if (waiter != nullptr) {
    std::printf("%-28s spin margin settled on %.1f µs (the last of %llu sleeps woke %.1f µs late; %llu woke later "
                "than the bound, %llu spins lost their processor)\n",
                what.c_str(), static_cast<double>(waiter->SpinMarginNs()) / 1000.0,
                static_cast<unsigned long long>(waiter->Sleeps()),
                static_cast<double>(waiter->LatestWakeNs()) / 1000.0,
                static_cast<unsigned long long>(waiter->BeyondBound()),
                static_cast<unsigned long long>(waiter->PreemptedSpins()));
    margin = Format("; spin margin %.0f µs", static_cast<double>(waiter->SpinMarginNs()) / 1000.0);
  }
  PrintRow("bench_wait",
           Format("A 1 ms wait, %s (%d waits; 70 and 500 ms waits checked too)", what.c_str(), one_ms_count),
           Format("%.4f ms", one_ms.median_ms),
           Format("mean %.4f, p99 %.4f, min %.4f, max %.3f ms", one_ms.mean_ms, one_ms.p99_ms, one_ms.min_ms,
                  one_ms.max_ms) + margin,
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
  bool ok = Report("no window" + bench::MadeLate(), system, count, &system.Waiter());

  for (const bool renderer : {false, true}) {
    if (!window) break;
    SdlPlatform platform(SdlOptions{"1", renderer, false});
    const int opened = platform.OpenGraphics();
    if (opened != 0) {
      std::printf("window wait: no window (%s)\n", platform.GraphErrorText(opened).c_str());
      return 1;
    }
    platform.Graphics().ClearDevice();
    ok = Report(std::string(renderer ? "window open, renderer" : "window open, window surface") + bench::MadeLate(), platform,
                count) && ok;
    platform.CloseGraphics();
  }
  std::printf("bench_wait: %s\n", ok ? "ok" : "GOAL MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
