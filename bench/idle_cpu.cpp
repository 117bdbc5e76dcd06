// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" bench_idle [seconds per phase, default 3] [phases, default 3]
//
// CPU time of one core that the real SDL window costs while the editor waits
// for a click (the main loop's tight FlushKeys / MouseClicked polling), and
// while a Read makes its thousands of 1 ms waits with a busy message shown.
// Figures from getrusage (user + system, all threads) against the
// wall-clock time, each phase repeated; the median and spread go into the
// table. The goal for waiting is at most 1% of one core.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "figures.h"
#include "pc/mouse.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Phase {
  double wall_s, cpu_s;
  uint64_t rounds;
};

template <typename Body>
Phase Measure(double seconds, Body body) {
  const double cpu_start = CpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  uint64_t rounds = 0;
  while (Clock::now() < end) {
    body();
    ++rounds;
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu_start, rounds};
}

int Run(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int phases = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  SdlPlatform platform;
  if (!MouseReset(platform)) return 1;
  const int opened = platform.OpenGraphics();
  if (opened != 0) {
    std::printf("bench_idle: no window: %s\n", platform.GraphErrorText(opened).c_str());
    return 1;
  }
  Canvas& canvas = platform.Graphics();
  canvas.SetColor(14);
  canvas.Rectangle(10, 10, 629, 469);
  canvas.OutTextXY(40, 40, "Waiting for a click");
  MouseXRange(platform, 0, 630);
  MouseYRange(platform, 0, 465);
  MouseShow(platform, true);

  std::vector<double> idle_percent, busy_percent, busy_mean_ms;
  for (int phase = 0; phase < phases; ++phase) {
    canvas.SetColor(14);
    const Phase idle = Measure(seconds, [&] {
      while (platform.KeyAvailable()) platform.ReadKey();
      MouseClicked(platform, 0);
    });
    idle_percent.push_back(100.0 * idle.cpu_s / idle.wall_s);
    std::printf("waiting for a click: %.2f%% of one core over %.1f s (%llu polling rounds)\n", idle_percent.back(),
                idle.wall_s, static_cast<unsigned long long>(idle.rounds));

    canvas.OutTextXY(40, 420, "Reading Device (ispGDS22)...");
    const Phase busy = Measure(seconds, [&] { platform.DelayMs(1); });
    busy_percent.push_back(100.0 * busy.cpu_s / busy.wall_s);
    busy_mean_ms.push_back(1000.0 * busy.wall_s / static_cast<double>(busy.rounds));
    std::printf("1 ms waits of a Read: %.1f%% of one core over %.1f s, %llu waits, mean %.4f ms\n",
                busy_percent.back(), busy.wall_s, static_cast<unsigned long long>(busy.rounds), busy_mean_ms.back());
    canvas.SetColor(0);
    canvas.OutTextXY(40, 420, "Reading Device (ispGDS22)...");  // wiped: the next phase is idle again
  }

  using namespace bench;
  const Summary idle = Summarise(idle_percent);
  const Summary busy = Summarise(busy_percent);
  const std::string phase_what = Format("phases of %.0f s", seconds);
  PrintRow("bench_idle", "CPU while waiting for a click, real window, measured in the process",
           Format("%.2f%% of a core", idle.median), Range(idle, "%.2f%%", phase_what.c_str()), "≤ 1%",
           Verdict(idle.median <= 1.0));
  PrintRow("bench_idle", "CPU during the 1 ms waits of a Read, real window", Format("%.1f%% of a core", busy.median),
           Range(busy, "%.1f%%", phase_what.c_str()), "—", "—");
  platform.CloseGraphics();
  return idle.median <= 1.0 ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
