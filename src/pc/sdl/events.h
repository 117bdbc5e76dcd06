// SPDX-License-Identifier: GPL-3.0-or-later
// SDL's events turned into what the PC would have seen: pointer moves and
// button presses for the mouse driver, PC key codes for the keyboard, the
// close button; files dropped on the window; and the window's own keys
// (PrintScreen, Alt+Enter, the zoom keys) and its requests to be drawn
// again. Pointer positions arrive in window pixels and are turned into
// canvas pixels here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/gfx/canvas.h"
#include "pc/platform.h"
#include "pc/sdl/screenshot_writer.h"
#include "pc/sdl/window.h"

union SDL_Event;
struct SDL_KeyboardEvent;

namespace gds {

// Where the keyboard, the close button and drops go: the platform's own
// queues. Keys come with the key_mod bits held.
struct KeyboardSink {
  std::function<void(uint8_t code, uint8_t mods)> push_key;
  std::function<void(uint8_t scan_code, uint8_t mods)> push_extended_key;
  std::function<void()> request_close;
  std::function<void(std::string path)> drop_file;
};

class SdlEvents {
 public:
  SdlEvents(SdlWindow& window, MouseDriver& mouse, const Canvas& canvas, KeyboardSink sink)
      : window_(window), mouse_(mouse), canvas_(canvas), sink_(std::move(sink)) {}

  // Handles every event in SDL's queue; `pump` first asks the display for
  // news. Returns whether there were any.
  bool Drain(bool pump);
  void Handle(const SDL_Event& event);

  // Platform::Wake's user event. Taken by any poll, it is kept until an
  // idle poll takes it, so that it is never lost to the busy polls that
  // come first.
  bool TakeWake() {
    const bool woken = woken_;
    woken_ = false;
    return woken;
  }

 private:
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  void PointerAt(int window_x, int window_y);

  SdlWindow& window_;
  MouseDriver& mouse_;
  const Canvas& canvas_;
  KeyboardSink sink_;
  ScreenshotWriter screenshots_;
  bool drop_next_text_ = false;
  bool woken_ = false;
};

}  // namespace gds
