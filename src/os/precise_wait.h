// SPDX-License-Identifier: GPL-3.0-or-later
// The system's accurate wait, without a window: the ISP wire needs waits
// that are never shorter than asked (a chip clocked too fast fails its
// verify) and hardly longer (a Read is thousands of 1 ms waits).
//
// A wait sleeps with clock_nanosleep on an absolute CLOCK_MONOTONIC deadline
// to shortly before it, with the thread's timer slack lowered, and spins the
// rest. How far before is learnt: each sleep measures how late it woke, and
// the spin margin follows that lateness (at once when it grows, slowly when
// it shrinks) within kLeastSpinNs..kMostSpinNs, so that a machine whose
// timer wakes late still gets its waits on time and a punctual one spins
// little. Where the lateness is other threads' (a wake-up later than the
// bound, a spin taken off its processor), spinning longer would not help
// and would cost the thread its place with the scheduler: the margin is
// then not raised, or halved. On a real-time thread (realtime.h), whose
// wake-ups come within tens of microseconds, the margin is capped lower:
// such a thread is never taken off its processor by normal ones, so every
// microsecond it spins is a microsecond of a core. Linux only.
#pragma once

#include <cstdint>

#include "os/timebase.h"

namespace gds {

// CLOCK_MONOTONIC, the clock the deadlines are on.
uint64_t MonotonicNowNs();
uint64_t MonotonicNowUs();

// What a precise wait sleeps and spins on: the monotonic clock and
// clock_nanosleep, or in tests a clock whose sleeps wake late on purpose.
class WakeClock {
 public:
  virtual ~WakeClock() = default;
  virtual uint64_t NowNs() = 0;
  // Returns at `wake_ns` or later (at once when it has passed), however
  // late the system wakes it; restarts after a signal.
  virtual void SleepUntilNs(uint64_t wake_ns) = 0;
  // One step of a spin on NowNs.
  virtual void Relax() {}
  // Whether the waiting thread runs under a real-time policy.
  virtual bool Realtime() { return false; }
};

class SystemWakeClock : public WakeClock {
 public:
  uint64_t NowNs() override { return MonotonicNowNs(); }
  void SleepUntilNs(uint64_t wake_ns) override;
  void Relax() override;
  bool Realtime() override;
};

// The bounds of the spin margin, and where it starts: a wake-up later than
// kMostSpinNs is a machine too busy to keep any wait on time, and spinning
// half of every 1 ms wait is as much of a core as a wait may take.
constexpr uint64_t kLeastSpinNs = 20'000;
constexpr uint64_t kFirstSpinNs = 60'000;
constexpr uint64_t kMostSpinNs = 500'000;
// The bound on a real-time thread: its wake-ups are late by tens of
// microseconds, a hypervisor's stall by milliseconds, which no spin covers.
constexpr uint64_t kRealtimeMostSpinNs = 100'000;
// How often, in sleeps, a waiter looks again at its thread's policy.
constexpr uint64_t kPolicyLookEvery = 64;

// Waits to deadlines, learning the spin margin from its own sleeps. One
// per thread that waits (a window's pacing, a command-line run): it holds
// what it has learnt, nothing else.
class PreciseWaiter {
 public:
  PreciseWaiter() : clock_(&system_) {}
  explicit PreciseWaiter(WakeClock& clock) : clock_(&clock) {}
  PreciseWaiter(const PreciseWaiter&) = delete;
  PreciseWaiter& operator=(const PreciseWaiter&) = delete;

  // Returns once the clock has reached the deadline (at once when it
  // already has), never before.
  void SleepUntilNs(uint64_t deadline_ns);
  void SleepUntilUs(uint64_t deadline_us) { SleepUntilNs(deadline_us * 1000); }
  // DelayMs(ms): the deadline is taken from the moment of the call, so
  // every wait is at least `ms` long.
  void DelayMs(uint32_t ms);

  // How long before a deadline the next wait stops sleeping and spins.
  uint64_t SpinMarginNs() const { return spin_ns_; }
  // Of the sleeps so far: how many, the latest wake-up after its time, how
  // many woke later than any spin within the bound could cover (left out
  // of the margin), and how many spins lost their processor meanwhile
  // (each halves the margin).
  uint64_t Sleeps() const { return sleeps_; }
  uint64_t LatestWakeNs() const { return latest_wake_ns_; }
  uint64_t BeyondBound() const { return beyond_bound_; }
  uint64_t PreemptedSpins() const { return preempted_spins_; }
  // The bound the margin is kept within now: kRealtimeMostSpinNs on a
  // real-time thread, else kMostSpinNs.
  uint64_t MostSpinNs() const { return most_spin_ns_; }

 private:
  void Learn(uint64_t late_ns);
  void LookAtPolicy();

  SystemWakeClock system_;
  WakeClock* clock_;
  uint64_t spin_ns_ = kFirstSpinNs;
  uint64_t most_spin_ns_ = kMostSpinNs;
  uint64_t sleeps_ = 0;
  uint64_t latest_wake_ns_ = 0;
  uint64_t beyond_bound_ = 0;
  uint64_t preempted_spins_ = 0;
};

// Sleeps to about the deadline, never before it, without spinning: for
// wake-ups that need no precision, such as the next look at the window.
void CoarseSleepUntilNs(uint64_t deadline_ns);

// Waits that only sleep, never spin, on the same clock: for waits that
// are minimums where being late costs nothing, such as a bench's looks
// for a chip, which must cost no CPU to speak of.
class CoarseTimebase : public Timebase {
 public:
  uint64_t NowUs() override { return MonotonicNowUs(); }
  void DelayMs(uint32_t ms) override { CoarseSleepUntilNs(MonotonicNowNs() + uint64_t{ms} * 1'000'000); }
};

// Real time for code that needs it without a window (benchmarks, tools).
class SystemTimebase : public Timebase {
 public:
  uint64_t NowUs() override { return MonotonicNowUs(); }
  void DelayMs(uint32_t ms) override { waiter_.DelayMs(ms); }
  const PreciseWaiter& Waiter() const { return waiter_; }

 private:
  PreciseWaiter waiter_;
};

}  // namespace gds
