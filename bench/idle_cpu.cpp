// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" bench_idle [seconds per phase, default 5]
//
// CPU time of one core that the real SDL window costs while the editor waits
// for a click (the main loop's tight FlushKeys / MouseClicked polling), and
// while a Read makes its thousands of 1 ms waits with a busy message shown.
// Figures from getrusage (user + system) against the wall-clock time.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mouse/mouse.h"
#include "platform/sdl_platform.h"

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
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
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

  const Phase idle = Measure(seconds, [&] {
    while (platform.KeyAvailable()) platform.ReadKey();
    MouseClicked(platform, 0);
  });
  std::printf("waiting for a click: %.1f%% of one core over %.1f s (%llu polling rounds)\n",
              100.0 * idle.cpu_s / idle.wall_s, idle.wall_s, static_cast<unsigned long long>(idle.rounds));

  canvas.OutTextXY(40, 420, "Reading Device (ispGDS22)...");
  const Phase busy = Measure(seconds, [&] { platform.DelayMs(1); });
  std::printf("1 ms waits of a Read: %.1f%% of one core over %.1f s, %llu waits, mean %.4f ms\n",
              100.0 * busy.cpu_s / busy.wall_s, busy.wall_s, static_cast<unsigned long long>(busy.rounds),
              1000.0 * busy.wall_s / static_cast<double>(busy.rounds));
  platform.CloseGraphics();
  return 0;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
