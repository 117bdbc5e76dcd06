// The system's accurate wait, without a window: the ISP wire needs waits
// that are never shorter than asked (a chip clocked too fast fails its
// verify) and hardly longer (a Read is thousands of 1 ms waits).
//
// A wait sleeps with clock_nanosleep on an absolute CLOCK_MONOTONIC deadline
// to shortly before it, with the thread's timer slack lowered, and spins the
// rest. Linux only.
#pragma once

#include <cstdint>

#include "os/timebase.h"

namespace gds {

// CLOCK_MONOTONIC, the clock the deadlines are on.
uint64_t MonotonicNowNs();
uint64_t MonotonicNowUs();

// Returns once the monotonic clock has reached the deadline (at once when
// it already has). Restarts after a signal with the same deadline.
void PreciseSleepUntilNs(uint64_t deadline_ns);
void PreciseSleepUntilUs(uint64_t deadline_us);
// Sleeps to about the deadline, never before it, without spinning: for
// wake-ups that need no precision, such as the next look at the window.
void CoarseSleepUntilNs(uint64_t deadline_ns);

// DelayMs(ms) in terms of the above: the deadline is taken from the moment
// of the call, so every wait is at least `ms` long.
void PreciseDelayMs(uint32_t ms);

// Real time for code that needs it without a window (benchmarks, tools).
class SystemTimebase : public Timebase {
 public:
  uint64_t NowUs() override { return MonotonicNowUs(); }
  void DelayMs(uint32_t ms) override { PreciseDelayMs(ms); }
};

}  // namespace gds
