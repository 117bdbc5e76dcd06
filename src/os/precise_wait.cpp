#include "os/precise_wait.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace gds {
namespace {

// The wake-up from clock_nanosleep comes late by the timer slack plus the
// scheduler's latency, typically some tens of microseconds: sleep to this
// far before the deadline and spin the rest.
constexpr uint64_t kSpinNs = 60'000;

constexpr uint64_t kNsPerSecond = 1'000'000'000;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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

void PreciseSleepUntilNs(uint64_t deadline_ns) {
  if (MonotonicNowNs() + kSpinNs < deadline_ns) {
    // The default slack (50 us) would be added to every sleep. Setting it
    // costs one cheap system call and keeps this function free of state.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    SleepUntil(deadline_ns - kSpinNs);
  }
  while (MonotonicNowNs() < deadline_ns) CpuRelax();
}

void PreciseSleepUntilUs(uint64_t deadline_us) { PreciseSleepUntilNs(deadline_us * 1000); }

void CoarseSleepUntilNs(uint64_t deadline_ns) {
  if (MonotonicNowNs() < deadline_ns) SleepUntil(deadline_ns);
}

void PreciseDelayMs(uint32_t ms) {
  PreciseSleepUntilNs(MonotonicNowNs() + static_cast<uint64_t>(ms) * 1'000'000);
}

}  // namespace gds
