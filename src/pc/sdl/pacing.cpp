// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/pacing.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>

#include "os/precise_wait.h"

namespace gds {
namespace {

// Outside waits, back-to-back polls (the hide and show around every drawing
// call) ask the display for news at most this often.
constexpr uint64_t kBusyPumpIntervalUs = 1000;
// Inside a wait the window takes events this often, so the desktop never
// thinks it hung during a 10-second Program and Verify.
constexpr uint64_t kWaitPumpIntervalUs = 4000;
// Work inside a wait is started only with this much time to spare beyond
// its expected cost, so that the wait does not overrun.
constexpr uint64_t kWaitMarginUs = 200;
// A changed canvas that short waits never had room for is shown after this
// long anyway, at the cost of one longer wait: a busy message must appear.
constexpr uint64_t kLongestUnshownUs = 50'000;
// Likewise, events are taken in after this long without, whatever it costs.
constexpr uint64_t kLongestUnpumpedUs = 100'000;

}  // namespace

bool SdlPacing::Drain(bool pump) {
  if (pump) last_pump_us_ = MonotonicNowUs();
  return events_.Drain(pump);
}

void SdlPacing::Learn(uint64_t& estimate_us, uint64_t measured_us) {
  estimate_us = measured_us >= estimate_us ? measured_us : (estimate_us * 7 + measured_us) / 8;
}

void SdlPacing::BusyPoll() {
  const bool pump = MonotonicNowUs() >= last_pump_us_ + kBusyPumpIntervalUs;
  Drain(pump);
}

bool SdlPacing::WaitForInput(int timeout_ms) {
  const InputWait waited = window_.WaitForInput(wake_fd_, timeout_ms);
  if (waited == InputWait::TimedOut) return false;
  if (waited == InputWait::Ready) return Drain(true);
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms) != 1) return false;
  events_.Handle(event);
  Drain(false);
  return true;
}

bool SdlPacing::IdlePoll(int longest_ms) {
  // A wake already taken by a busy poll (its event) ends this poll too.
  if (wake_fd_ >= 0) {
    uint64_t wakes = 0;
    while (read(wake_fd_, &wakes, sizeof wakes) > 0) {
    }
  }
  // Only what is queued already: the wait below asks the display itself.
  const bool any = Drain(false) || events_.TakeWake();
  int timeout_ms = longest_ms;
  bool deferred = false;
  if (window_.NeedsPresent()) {
    const uint64_t now_us = MonotonicNowUs();
    const uint64_t next_us = window_.NextPresentUs();
    if (now_us >= next_us) {
      window_.SetVsync(true);
      window_.Present();
    } else {
      // Shown once the refresh interval has passed, before any longer sleep.
      const int until_next_ms = static_cast<int>((next_us - now_us + 999) / 1000);
      timeout_ms = timeout_ms < 0 ? until_next_ms : std::min(timeout_ms, until_next_ms);
      deferred = true;
    }
  }
  if (any) return true;  // the caller has news to look at
  const bool came = WaitForInput(timeout_ms);
  events_.TakeWake();  // this poll has ended, as a wake asks
  last_pump_us_ = MonotonicNowUs();
  if (deferred && window_.NeedsPresent() && MonotonicNowUs() >= window_.NextPresentUs()) window_.Present();
  return came;
}

void SdlPacing::ZeroWait() {
  if (!window_.VideoOpen()) return;  // a lost display is asked for nothing again
  const uint64_t now_us = MonotonicNowUs();
  if (now_us >= last_pump_us_ + kWaitPumpIntervalUs) Drain(true);
  if (window_.NeedsPresent() && now_us >= window_.NextPresentUs()) {
    window_.SetVsync(false);
    window_.Present();
  }
}

void SdlPacing::WaitUntil(uint64_t deadline_ns) {
  for (;;) {
    const uint64_t now_ns = MonotonicNowNs();
    if (now_ns >= deadline_ns) return;
    // A display lost during the wait is asked for nothing again: the rest
    // of the wait only sleeps.
    if (!window_.VideoOpen()) break;
    const uint64_t now_us = now_ns / 1000;
    const uint64_t remaining_us = (deadline_ns - now_ns) / 1000;

    const uint64_t next_pump_us = last_pump_us_ + kWaitPumpIntervalUs;
    if (now_us >= next_pump_us) {
      // Without room, waits pass by until one has it; but the window must
      // never go long without taking its events (a cost learnt from one
      // slow pump, a screenshot say, would otherwise stop them for good).
      const bool overdue = now_us >= last_pump_us_ + kLongestUnpumpedUs;
      if (remaining_us <= pump_cost_us_ + kWaitMarginUs && !overdue) break;
      Drain(true);
      Learn(pump_cost_us_, MonotonicNowUs() - now_us);
      continue;
    }

    if (window_.NeedsPresent()) {
      uint64_t& unshown_since_us = window_.UnshownSinceUs();
      if (unshown_since_us == 0) unshown_since_us = now_us;
      const bool overdue = now_us >= unshown_since_us + kLongestUnshownUs;
      const bool fits = remaining_us > present_cost_us_ + kWaitMarginUs;
      if (now_us >= window_.NextPresentUs() && (fits || overdue)) {
        window_.SetVsync(false);
        window_.Present();
        Learn(present_cost_us_, MonotonicNowUs() - now_us);
        continue;
      }
    }

    // Sleeping to the next pump is worth it only if that pump fits before
    // the deadline; a sleep that ends close to it could end after it.
    const uint64_t wake_ns = next_pump_us * 1000;
    if (wake_ns + (pump_cost_us_ + kWaitMarginUs) * 1000 >= deadline_ns) break;
    CoarseSleepUntilNs(wake_ns);
  }
  waiter_.SleepUntilNs(deadline_ns);
}

}  // namespace gds
