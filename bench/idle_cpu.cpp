// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" bench_idle [seconds per phase, default 3] [phases, default 3]
//
// CPU time of one core that the real SDL window costs while the editor waits
// for a click (the main loop's FlushKeys / MouseClicked polling, whose idle
// polls block until an event), and while a Read makes its thousands of 1 ms
// waits with a busy message shown; on each way of showing the picture, the
// window surface and SDL's renderer. Figures from getrusage (user + system,
// all threads) against the wall-clock time, and the waiting thread's
// context switches (its wake-ups), each phase repeated; the median and
// spread go into the table. A waiting phase is ended by a Wake from another
// thread, as the program's signal handling ends one.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "pc/mouse.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu_s = 0;      // the whole process
  long switches = 0;     // the calling thread's, voluntary or not
};

Usage Now() {
  rusage process{}, thread{};
  getrusage(RUSAGE_SELF, &process);
  getrusage(RUSAGE_THREAD, &thread);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(process.ru_utime) + seconds(process.ru_stime), thread.ru_nvcsw + thread.ru_nivcsw};
}

struct Phase {
  double wall_s, cpu_s, switches_per_s;
  uint64_t rounds;
};

template <typename Body>
Phase Measure(double seconds, Body body) {
  const Usage before = Now();
  const auto start = Clock::now();
  const uint64_t rounds = body(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const Usage after = Now();
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  return {wall_s, after.cpu_s - before.cpu_s, static_cast<double>(after.switches - before.switches) / wall_s, rounds};
}

struct PathResults {
  std::vector<double> idle_percent, idle_wakeups, busy_percent;
};

bool MeasurePath(bool renderer, double seconds, int phases, PathResults& out) {
  SdlPlatform platform(SdlOptions{"1", renderer, false});
  if (!MouseReset(platform)) return false;
  const int opened = platform.OpenGraphics();
  if (opened != 0) {
    std::printf("bench_idle: no window: %s\n", platform.GraphErrorText(opened).c_str());
    return false;
  }
  const char* name = renderer ? "renderer" : "window surface";
  Canvas& canvas = platform.Graphics();
  canvas.SetColor(14);
  canvas.Rectangle(10, 10, 629, 469);
  canvas.OutTextXY(40, 40, "Waiting for a click");
  MouseXRange(platform, 0, 630);
  MouseYRange(platform, 0, 465);
  MouseShow(platform, true);

  // What was drawn last is shown before a waiting phase begins: that
  // picture is the cost of drawing, not of waiting.
  const auto settle = [&platform] {
    const auto until = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < until) {
      platform.Wake();
      platform.KeyAvailable();
    }
  };
  for (int phase = 0; phase < phases; ++phase) {
    canvas.SetColor(14);
    settle();
    const Phase idle = Measure(seconds, [&](Clock::time_point end) {
      std::atomic<bool> over{false};
      std::thread waker([&] {
        std::this_thread::sleep_until(end);
        over = true;
        platform.Wake();
      });
      // `over` is set before the wake, so the poll the wake ends is always
      // followed by a look at it.
      uint64_t rounds = 0;
      while (!over) {
        while (platform.KeyAvailable()) platform.ReadKey();
        if (over) break;
        MouseClicked(platform, 0);
        ++rounds;
      }
      waker.join();
      return rounds;
    });
    out.idle_percent.push_back(100.0 * idle.cpu_s / idle.wall_s);
    out.idle_wakeups.push_back(idle.switches_per_s);
    std::printf("%s, waiting for a click: %.4f%% of one core over %.1f s, %.1f wake-ups/s (%llu polling rounds)\n",
                name, out.idle_percent.back(), idle.wall_s, idle.switches_per_s,
                static_cast<unsigned long long>(idle.rounds));

    canvas.OutTextXY(40, 420, "Reading Device (ispGDS22)...");
    const Phase busy = Measure(seconds, [&](Clock::time_point end) {
      uint64_t waits = 0;
      for (; Clock::now() < end; ++waits) platform.DelayMs(1);
      return waits;
    });
    out.busy_percent.push_back(100.0 * busy.cpu_s / busy.wall_s);
    std::printf("%s, 1 ms waits of a Read: %.1f%% of one core over %.1f s, %llu waits, mean %.4f ms\n", name,
                out.busy_percent.back(), busy.wall_s, static_cast<unsigned long long>(busy.rounds),
                1000.0 * busy.wall_s / static_cast<double>(busy.rounds));
    canvas.SetColor(0);
    canvas.OutTextXY(40, 420, "Reading Device (ispGDS22)...");  // wiped: the next phase is idle again
  }
  platform.CloseGraphics();
  return true;
}

int Run(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int phases = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  using namespace bench;
  const std::string phase_what = Format("phases of %.0f s", seconds);
  bool ok = true;
  for (const bool renderer : {false, true}) {
    PathResults r;
    if (!MeasurePath(renderer, seconds, phases, r)) return 1;
    const char* path = renderer ? "renderer" : "window surface";
    const Summary idle = Summarise(r.idle_percent);
    const Summary wakeups = Summarise(r.idle_wakeups);
    const Summary busy = Summarise(r.busy_percent);
    const bool idle_ok = idle.median <= 0.05 && wakeups.median <= 1;
    ok = ok && idle_ok;
    PrintRow("bench_idle", Format("CPU while waiting for a click, measured in the process, %s", path),
             Format("%.4f%% of a core", idle.median),
             Range(idle, "%.4f%%", phase_what.c_str()) + Format("; %.1f wake-ups/s", wakeups.median),
             "≤ 0.05%, ≤ 1 wake-up/s", Verdict(idle_ok));
    PrintRow("bench_idle", Format("CPU during the 1 ms waits of a Read, %s", path),
             Format("%.1f%% of a core", busy.median), Range(busy, "%.1f%%", phase_what.c_str()), "—", "—");
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
