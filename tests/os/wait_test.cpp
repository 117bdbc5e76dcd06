// SPDX-License-Identifier: GPL-3.0-or-later
// The accurate wait is never shorter than asked. Only the lower bound is
// checked here, which a busy machine cannot break; how close the waits come
// to the asked time is measured by bench/wait_accuracy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
  PreciseWaiter waiter;
  for (const uint64_t ahead_us : {0u, 30u, 90u, 1000u, 5000u}) {
    SCOPED_TRACE("deadline " + std::to_string(ahead_us) + " us ahead");
    const uint64_t deadline_us = MonotonicNowUs() + ahead_us;
    waiter.SleepUntilUs(deadline_us);
    EXPECT_GE(MonotonicNowUs(), deadline_us);
    const uint64_t coarse_ns = MonotonicNowNs() + ahead_us * 1000;
    CoarseSleepUntilNs(coarse_ns);
    EXPECT_GE(MonotonicNowNs(), coarse_ns);
  }
  const uint64_t past_us = MonotonicNowUs() - 1000;
  waiter.SleepUntilUs(past_us);  // returns at once
}

void IgnoreAlarm(int) {}

// A clock whose sleeps wake late by a chosen amount, on virtual time: each
// sleep ends `late_ns` after its time (the next of `pattern` when given),
// each spin step takes 100 ns.
class LateClock : public WakeClock {
 public:
  explicit LateClock(std::vector<uint64_t> pattern) : pattern_(std::move(pattern)) {}
  uint64_t NowNs() override { return now_ns_; }
  void SleepUntilNs(uint64_t wake_ns) override {
    now_ns_ = std::max(now_ns_, wake_ns) + pattern_[next_++ % pattern_.size()];
  }
  void Relax() override {
    now_ns_ += taken_away_ ? 300'000 : 100;
    taken_away_ = false;
  }
  // The next spin loses its processor for 300 us.
  void TakeAwayNextSpin() { taken_away_ = true; }
  bool Realtime() override { return realtime; }
  bool realtime = false;  // the waiting thread's policy, as the waiter sees it

 private:
  bool taken_away_ = false;
  std::vector<uint64_t> pattern_;
  size_t next_ = 0;
  uint64_t now_ns_ = 1'000'000'000;
};

struct WaitRun {
  int late_waits = 0;       // ended more than a spin step after the deadline
  uint64_t latest_end_ns = 0;
  bool none_short = true;
};

WaitRun Waits(PreciseWaiter& waiter, LateClock& clock, int count, uint32_t ms = 1) {
  WaitRun run;
  for (int i = 0; i < count; ++i) {
    const uint64_t deadline_ns = clock.NowNs() + uint64_t{ms} * 1'000'000;
    waiter.DelayMs(ms);
    const uint64_t end_ns = clock.NowNs();
    if (end_ns < deadline_ns) run.none_short = false;
    if (end_ns > deadline_ns + 100) ++run.late_waits;
    run.latest_end_ns = std::max(run.latest_end_ns, end_ns - deadline_ns);
  }
  return run;
}

// The spin before a deadline follows how late the sleeps wake: late
// wake-ups cost one late wait, not every wait, and punctual ones are spun
// for less than the fixed margin of old.
TEST(PreciseWait, TheSpinMarginFollowsTheLatenessOfWakeUps) {
  struct Case {
    const char* what;
    std::vector<uint64_t> late_ns;
    int most_late_waits;       // of 200 waits of 1 ms
    uint64_t least_margin_ns;  // the margin settled on, after them
    uint64_t most_margin_ns;
  };
  const Case cases[] = {
      {"punctual, 3 us", {3'000}, 0, kLeastSpinNs, 30'000},
      {"steadily 150 us late", {150'000}, 1, 150'000, 180'000},
      {"40 to 300 us late, in turn", {40'000, 300'000, 120'000}, 1, 150'000, 320'000},
      // No spin within the bound covers it: the margin is not raised.
      {"2 ms late, past the bound", {2'000'000}, 200, kFirstSpinNs, kFirstSpinNs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LateClock clock(c.late_ns);
    PreciseWaiter waiter(clock);
    const WaitRun run = Waits(waiter, clock, 200);
    EXPECT_TRUE(run.none_short);
    EXPECT_LE(run.late_waits, c.most_late_waits);
    EXPECT_GE(waiter.SpinMarginNs(), c.least_margin_ns);
    EXPECT_LE(waiter.SpinMarginNs(), c.most_margin_ns);
    EXPECT_EQ(waiter.Sleeps(), 200u);
  }
}

// One very late wake-up among punctual ones raises the margin at once; it
// comes back down within some tens of waits, so that a lone hiccup does not
// leave every later wait spinning half its length.
TEST(PreciseWait, ALoneLateWakeUpIsForgottenSlowly) {
  std::vector<uint64_t> pattern(1000, 3'000);
  pattern[0] = 400'000;
  LateClock clock(pattern);
  PreciseWaiter waiter(clock);
  Waits(waiter, clock, 1);
  EXPECT_GE(waiter.SpinMarginNs(), 400'000u);
  const WaitRun next = Waits(waiter, clock, 5);
  EXPECT_EQ(next.late_waits, 0);
  EXPECT_GT(waiter.SpinMarginNs(), 200'000u) << "not forgotten at once";
  Waits(waiter, clock, 120);
  EXPECT_LT(waiter.SpinMarginNs(), kFirstSpinNs);
  // Waits shorter than the margin are spun whole, and still end on time.
  const WaitRun zero = Waits(waiter, clock, 3, 0);
  EXPECT_TRUE(zero.none_short);
  EXPECT_EQ(zero.late_waits, 0);
}

// A spin taken off its processor means other threads want it: the margin
// is halved at once, whatever the wake-ups taught.
TEST(PreciseWait, ASpinThatLosesItsProcessorHalvesTheMargin) {
  LateClock clock({250'000});
  PreciseWaiter waiter(clock);
  Waits(waiter, clock, 5);
  const uint64_t learnt_ns = waiter.SpinMarginNs();
  EXPECT_GE(learnt_ns, 250'000u);
  clock.TakeAwayNextSpin();
  Waits(waiter, clock, 1);
  EXPECT_LE(waiter.SpinMarginNs(), learnt_ns / 2);
  EXPECT_EQ(waiter.PreemptedSpins(), 1u);
  // The wake-ups raise it again.
  Waits(waiter, clock, 2);
  EXPECT_GE(waiter.SpinMarginNs(), 250'000u);
}

// A real-time thread wakes within tens of microseconds: what lateness
// there is beyond the lower bound (a stall) is not spun for, so that no
// station takes most of a core; below it the margin follows as before.
TEST(PreciseWait, OnARealTimeThreadTheMarginIsCappedLower) {
  for (const uint64_t late_ns : {30'000u, 150'000u, 400'000u}) {
    SCOPED_TRACE(std::to_string(late_ns / 1000) + " us late");
    LateClock clock({late_ns});
    clock.realtime = true;
    PreciseWaiter waiter(clock);
    const WaitRun run = Waits(waiter, clock, 100);
    EXPECT_TRUE(run.none_short);
    EXPECT_EQ(waiter.MostSpinNs(), kRealtimeMostSpinNs);
    EXPECT_LE(waiter.SpinMarginNs(), kRealtimeMostSpinNs);
    if (late_ns + 20'000 <= kRealtimeMostSpinNs) {
      EXPECT_GE(waiter.SpinMarginNs(), late_ns);
    }
  }
  // The thread given normal scheduling again: the bound is the usual one.
  LateClock clock({300'000});
  clock.realtime = true;
  PreciseWaiter waiter(clock);
  Waits(waiter, clock, 64);
  clock.realtime = false;
  Waits(waiter, clock, 70);
  EXPECT_EQ(waiter.MostSpinNs(), kMostSpinNs);
  EXPECT_GE(waiter.SpinMarginNs(), 300'000u);
}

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
