// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's platform: the program runs in a dedicated Web Worker of the
// page (page/worker.js), and this backend speaks to the page through the
// shared memory and the messages that worker.js sets up.
//
// - Screen: a changed canvas is posted to the page as its 640x480 palette
//   indices, at most about once per display refresh; the page paints it on
//   an HTML canvas at a whole scale. The page's own pointer stands for the
//   mouse pointer, hidden while the driver's pointer is.
// - Mouse and keyboard: the page writes each event, already in canvas
//   pixels and PC key codes, into a ring in shared memory and rings a
//   doorbell word; an idle poll sleeps on that word (Atomics.wait), so a
//   waiting editor costs no CPU and wakes at once.
// - Waits: Atomics.wait to shortly before the deadline, then a spin on the
//   clock. A worker may block, and the page being cross-origin isolated
//   gives a clock with microseconds; the page's own timers would clamp to
//   4 ms and more.
// - Speaker: tone on and off are posted to the page, which plays a square
//   wave with Web Audio. Console lines are posted too, and so are the
//   window's title and the activity (unsaved changes, what has the
//   screen, the keyboard's focus), and the page's choice of another cable
//   comes back as an event of the ring.
// - Files stay plain POSIX calls: the worker mirrors what is written under
//   its folders to the page's storage, and brings the page's changes in at
//   the next poll (see worker.js).
// Needs Emscripten; without the page around it nothing is shown or heard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/platform.h"

namespace gds {

// What the page sees of the program's waits: a stretch of work between two
// idle polls (a command, a redraw) and the waits asked for inside it.
struct BusyStretch {
  uint64_t length_us = 0;
  uint64_t asked_wait_us = 0;
  uint64_t waited_us = 0;  // the waits' real length, all together
  uint64_t waits = 0;
  uint64_t late_waits = 0;  // ended 0.1 ms or more after their deadline
  double shortest_wait_ratio = 0;  // the shortest wait's length against the asked
};

class WebPlatform final : public Platform {
 public:
  // `cables`: the names of the page's cables, by the place its cable event
  // carries.
  explicit WebPlatform(std::vector<std::string> cables);
  ~WebPlatform() override;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // --- Platform
  int OpenGraphics() override;
  std::string GraphErrorText(int code) override;
  void CloseGraphics() override;
  void ToneOn(uint32_t frequency_hz) override;
  void ToneOff() override;
  void WriteConsoleLine(std::string_view text, ConsoleStream stream) override;
  uint64_t NowUs() override;
  void DelayMs(uint32_t ms) override;
  // The page's waits never throw: this one only says whether an end came.
  bool WaitMs(uint32_t ms) override {
    DelayMs(ms);
    return EndPending();
  }

 protected:
  void PumpEvents(bool idle) override;
  // The page asks before it is left only with something to lose, and lets
  // the cable be changed only on the editor's main screen.
  void ShowActivity(const Activity& activity) override;
  void ShowTitle(const std::string& title) override;

 private:
  bool Unshown() const;
  // Posts the canvas when it changed and the last picture is old enough.
  void PresentIfDue(uint64_t now_us);
  void Present(uint64_t now_us);
  // Takes in the page's events and its news about files.
  bool TakeInput();
  void EndBusyStretch(uint64_t now_us);

  bool graphics_open_ = false;
  uint64_t shown_generation_ = 0;
  bool shown_once_ = false;
  bool shown_pointer_visible_ = false;
  uint64_t last_present_us_ = 0;
  uint64_t busy_since_us_ = 0;
  uint64_t spin_us_ = 150;  // how long before a deadline its wait starts to spin
  BusyStretch stretch_;
  std::vector<std::string> cables_;
};

std::unique_ptr<Platform> MakeWebPlatform(std::vector<std::string> cables);

}  // namespace gds
