// SPDX-License-Identifier: GPL-3.0-or-later
//
// Usage: LD_PRELOAD=libbench_late_wake.so BENCH_LATE_WAKE_US=N PROGRAM...
//
// Lateness made on purpose, for the wait benchmarks: every sleep on an
// absolute CLOCK_MONOTONIC deadline (how the accurate wait sleeps) wakes N
// microseconds after its time, as on a machine whose timer wakes late.
// With BENCH_LATE_WAKE_US=N:M, every M-th sleep only is late, the others
// wake as the system wakes them.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);

struct Lateness {
  int64_t late_ns = 0;
  uint64_t every = 1;
};

Lateness FromEnvironment() {
  Lateness lateness;
  const char* text = std::getenv("BENCH_LATE_WAKE_US");
  if (text == nullptr) return lateness;
  char* end = nullptr;
  lateness.late_ns = std::strtoll(text, &end, 10) * 1000;
  if (end != nullptr && *end == ':') lateness.every = std::max<uint64_t>(1, std::strtoull(end + 1, nullptr, 10));
  return lateness;
}

}  // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain) {
  static const ClockNanosleep real = reinterpret_cast<ClockNanosleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  static const Lateness lateness = FromEnvironment();
  static std::atomic<uint64_t> sleeps{0};
  if (real == nullptr) return ENOSYS;
  if (clock != CLOCK_MONOTONIC || (flags & TIMER_ABSTIME) == 0 || lateness.late_ns <= 0 ||
      sleeps.fetch_add(1) % lateness.every != 0) {
    return real(clock, flags, request, remain);
  }
  const int64_t wake_ns = int64_t{request->tv_sec} * 1'000'000'000 + request->tv_nsec + lateness.late_ns;
  const timespec late{static_cast<time_t>(wake_ns / 1'000'000'000), static_cast<long>(wake_ns % 1'000'000'000)};
  return real(clock, flags, &late, remain);
}
