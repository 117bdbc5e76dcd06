// The accurate wait is never shorter than asked. Only the lower bound is
// checked here, which a busy machine cannot break; how close the waits come
// to the asked time is measured by bench/wait_accuracy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "os/precise_wait.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

int64_t ElapsedNs(const std::function<void()>& wait) {
  const auto start = Clock::now();
  wait();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

TEST(PreciseWait, EveryWaitLastsAtLeastTheAskedTime) {
  SystemTimebase system;
  SdlPlatform windowless;  // without a window its wait is the system's
  struct Case {
    const char* what;
    Timebase& time;
    uint32_t ms;
    int repeat;
  };
  const Case cases[] = {
      {"system, 1 ms", system, 1, 300},       {"system, 0 ms", system, 0, 10},
      {"system, 70 ms", system, 70, 2},       {"window closed, 1 ms", windowless, 1, 100},
      {"window closed, 50 ms", windowless, 50, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.repeat; ++i) {
      const int64_t took_ns = ElapsedNs([&] { c.time.DelayMs(c.ms); });
      ASSERT_GE(took_ns, int64_t{c.ms} * 1'000'000) << "wait " << i;
    }
  }
}

TEST(PreciseWait, SleepsUntilTheDeadlineAndNotBefore) {
  for (const uint64_t ahead_us : {0u, 30u, 90u, 1000u, 5000u}) {
    SCOPED_TRACE("deadline " + std::to_string(ahead_us) + " us ahead");
    const uint64_t deadline_us = MonotonicNowUs() + ahead_us;
    PreciseSleepUntilUs(deadline_us);
    EXPECT_GE(MonotonicNowUs(), deadline_us);
    const uint64_t coarse_ns = MonotonicNowNs() + ahead_us * 1000;
    CoarseSleepUntilNs(coarse_ns);
    EXPECT_GE(MonotonicNowNs(), coarse_ns);
  }
  const uint64_t past_us = MonotonicNowUs() - 1000;
  PreciseSleepUntilUs(past_us);  // returns at once
}

void IgnoreAlarm(int) {}

// Signals cut sleeps short; the wait must go back to sleep to the same
// deadline, not start over and not give up.
TEST(PreciseWait, SignalsDoNotShortenAWait) {
  struct sigaction action {};
  action.sa_handler = IgnoreAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: every signal interrupts the sleep
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every_300us{{0, 300}, {0, 300}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_300us, nullptr), 0);

  SystemTimebase system;
  for (const uint32_t ms : {1u, 7u, 30u}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const int64_t took_ns = ElapsedNs([&] { system.DelayMs(ms); });
    EXPECT_GE(took_ns, int64_t{ms} * 1'000'000);
    EXPECT_LT(took_ns, int64_t{ms} * 1'000'000 + 1'000'000'000) << "the wait ended";
  }

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
}  // namespace gds
