// When the window takes its events and shows its picture: between polls,
// while the editor waits for a click (an idle poll sleeps in SDL until the
// next event), and inside the millisecond waits of the ISP wire, which must
// never come out shorter and hardly longer while the window is kept alive.
#pragma once

#include <cstdint>

#include "pc/sdl/events.h"
#include "pc/sdl/window.h"

namespace gds {

class SdlPacing {
 public:
  SdlPacing(SdlWindow& window, SdlEvents& events) : window_(window), events_(events) {}

  // Back-to-back polls outside waits (the hide and show around every
  // drawing call): events are taken in at most every millisecond.
  void BusyPoll();
  // A poll that found nothing: shows a changed picture (paced by the
  // refresh) and sleeps until the next event, or at most a short while.
  void IdlePoll();
  // The millisecond wait with the window kept alive: returns at the
  // deadline, never before.
  void WaitUntil(uint64_t deadline_ns);
  // A wait of nothing, from a cable that queues its waits instead of
  // sleeping (the USB adapter), between and inside its transfers: the
  // window kept alive as in a wait, and otherwise back at once.
  void ZeroWait();

 private:
  bool Drain(bool pump);
  // A cost estimate that follows increases at once and decreases slowly.
  static void Learn(uint64_t& estimate_us, uint64_t measured_us);

  SdlWindow& window_;
  SdlEvents& events_;
  uint64_t last_pump_us_ = 0;
  uint64_t pump_cost_us_ = 200;
  uint64_t present_cost_us_ = 1000;  // learnt from the presents made in waits
};

// An idle poll sleeps at most this long. Every event (a press, a key, the
// close button) ends the sleep at once; this only bounds how long the
// program's loop goes without a turn.
constexpr int kIdleSleepMs = 20;

}  // namespace gds
