// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/precise_wait.h"

#include <sys/prctl.h>
#include <time.h>

#include "os/realtime.h"

#include <algorithm>
#include <cerrno>

namespace gds {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

// Added to each measured lateness: the spin must also cover the next
// wake-up coming a little later than this one, and the step from the
// wake-up to the first look at the clock.
constexpr uint64_t kSpinSlackNs = 20'000;
// A spin whose two looks at the clock lie this far apart was taken off its
// processor in between (an interrupt takes a few microseconds).
constexpr uint64_t kPreemptedNs = 50'000;

void SleepUntil(uint64_t wake_ns) {
  timespec wake{};
  wake.tv_sec = static_cast<time_t>(wake_ns / kNsPerSecond);
  wake.tv_nsec = static_cast<long>(wake_ns % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
}

}  // namespace

uint64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t MonotonicNowUs() { return MonotonicNowNs() / 1000; }

void SystemWakeClock::SleepUntilNs(uint64_t wake_ns) {
  // The default slack (50 us) would be added to every sleep. Setting it
  // costs one cheap system call and keeps the clock free of state.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  SleepUntil(wake_ns);
}

void SystemWakeClock::Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool SystemWakeClock::Realtime() { return ThreadIsRealtime(); }

void PreciseWaiter::LookAtPolicy() {
  // A thread's policy may change while it waits (a station granted
  // real-time scheduling after its first waits, chrt from outside).
  most_spin_ns_ = clock_->Realtime() ? kRealtimeMostSpinNs : kMostSpinNs;
  spin_ns_ = std::min(spin_ns_, most_spin_ns_);
}

void PreciseWaiter::Learn(uint64_t late_ns) {
  if (sleeps_ % kPolicyLookEvery == 0) LookAtPolicy();
  ++sleeps_;
  latest_wake_ns_ = late_ns;
  const uint64_t wanted_ns = late_ns + kSpinSlackNs;
  if (wanted_ns > most_spin_ns_) {
    // No spin within the bound would have covered it: the processors are
    // taken by others, and spinning longer only leaves the thread less of
    // a claim on them when it next wakes.
    ++beyond_bound_;
    return;
  }
  // A later wake-up is followed at once: the next one may be as late. An
  // earlier one only slowly (a 32nd of the difference per sleep), so that
  // the margin stays near the latest wake-ups of the last some tens of
  // waits, not the last one: lateness comes and goes.
  spin_ns_ = wanted_ns >= spin_ns_ ? wanted_ns : (spin_ns_ * 31 + wanted_ns) / 32;
  spin_ns_ = std::clamp(spin_ns_, kLeastSpinNs, most_spin_ns_);
}

void PreciseWaiter::SleepUntilNs(uint64_t deadline_ns) {
  // Waits shorter than the margin are spun whole and teach nothing; the
  // bound on the margin keeps the 1 ms waits learning.
  uint64_t now_ns = clock_->NowNs();
  if (now_ns + spin_ns_ < deadline_ns) {
    const uint64_t wake_ns = deadline_ns - spin_ns_;
    clock_->SleepUntilNs(wake_ns);
    now_ns = clock_->NowNs();
    Learn(now_ns > wake_ns ? now_ns - wake_ns : 0);
  }
  uint64_t longest_step_ns = 0;
  while (now_ns < deadline_ns) {
    clock_->Relax();
    const uint64_t next_ns = clock_->NowNs();
    longest_step_ns = std::max(longest_step_ns, next_ns - now_ns);
    now_ns = next_ns;
  }
  if (longest_step_ns > kPreemptedNs) {
    // The spin lost the processor to another thread: the machine has more
    // to run than processors, and a spin is what the scheduler takes back
    // first. Half the margin, at once.
    ++preempted_spins_;
    spin_ns_ = std::max(kLeastSpinNs, spin_ns_ / 2);
  }
}

void PreciseWaiter::DelayMs(uint32_t ms) { SleepUntilNs(clock_->NowNs() + static_cast<uint64_t>(ms) * 1'000'000); }

void CoarseSleepUntilNs(uint64_t deadline_ns) {
  if (MonotonicNowNs() < deadline_ns) SleepUntil(deadline_ns);
}

}  // namespace gds
