// SPDX-License-Identifier: GPL-3.0-or-later
// When the window takes its events and shows its picture: between polls,
// while the editor waits for a click (an idle poll sleeps in SDL until the
// next event, however long that takes), and inside the millisecond waits of
// the ISP wire, which must never come out shorter and hardly longer while
// the window is kept alive.
#pragma once

#include <cstdint>

#include "os/precise_wait.h"
#include "pc/sdl/events.h"
#include "pc/sdl/window.h"

namespace gds {

class SdlPacing {
 public:
  // `wake_fd` is readable when Platform::Wake wants an idle poll ended.
  SdlPacing(SdlWindow& window, SdlEvents& events, int wake_fd)
      : window_(window), events_(events), wake_fd_(wake_fd) {}

  // Back-to-back polls outside waits (the hide and show around every
  // drawing call): events are taken in at most every millisecond.
  void BusyPoll();
  // A poll that found nothing: shows a changed picture (paced by the
  // refresh) and sleeps until the next event: input, the display asking
  // for the picture, a close request or a Wake. It wakes by itself only to
  // show a picture the refresh held back, or after `longest_ms` (-1: never).
  // Returns whether anything came.
  bool IdlePoll(int longest_ms);
  // The millisecond wait with the window kept alive: returns at the
  // deadline, never before.
  void WaitUntil(uint64_t deadline_ns);
  // A wait of nothing, from a cable that queues its waits instead of
  // sleeping (the USB adapter), between and inside its transfers: the
  // window kept alive as in a wait, and otherwise back at once.
  void ZeroWait();
  // The precise wait at the end of every wait, with the spin margin it has
  // learnt; the platform's waits without a window use it too.
  PreciseWaiter& Waiter() { return waiter_; }

 private:
  bool Drain(bool pump);
  // Blocks until an event, a wake or the timeout; true when something came.
  bool WaitForInput(int timeout_ms);
  // A cost estimate that follows increases at once and decreases slowly.
  static void Learn(uint64_t& estimate_us, uint64_t measured_us);

  SdlWindow& window_;
  SdlEvents& events_;
  int wake_fd_;
  uint64_t last_pump_us_ = 0;
  uint64_t pump_cost_us_ = 200;
  uint64_t present_cost_us_ = 1000;  // learnt from the presents made in waits
  PreciseWaiter waiter_;
};

}  // namespace gds
