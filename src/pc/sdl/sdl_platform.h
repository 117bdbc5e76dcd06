// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's platform: an SDL2 window that shows the canvas scaled
// by a whole factor, the mouse and keyboard of that window, a square-wave
// speaker on the default audio device, the terminal as the console and the
// system's accurate millisecond wait. Its parts: window.h (the window),
// frame.h and present.h (what it shows, and the two ways of showing it),
// events.h (events), pacing.h (when to take events and show the picture),
// speaker.h (audio), keymap.h (keys), screenshot_writer.h, x11_desktop.h.
//
// Needs a display for graphics (OpenGraphics fails cleanly without one) and
// works silently without audio. A lost X display asks the program to end
// (EndCause::DisplayLost) instead of letting Xlib exit on the spot. SDL is process-wide: make one SdlPlatform
// at a time, on the thread that will poll it. No SDL type appears in this
// header, so the rest of the program never sees SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pc/platform.h"

namespace gds {

struct SdlOptions {
  std::string scale;      // GDS_SCALE as given; empty: the largest that fits
  bool renderer = false;  // GDS_PRESENT=renderer: never the window surface
  bool verbose = false;   // GDS_VERBOSE=1: one line on how the picture is shown
};

class SdlPlatform final : public Platform {
 public:
  explicit SdlPlatform(SdlOptions options = {});
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // --- Platform
  int OpenGraphics() override;
  std::string GraphErrorText(int code) override;
  void CloseGraphics() override;
  void ToneOn(uint32_t frequency_hz) override;
  void ToneOff() override;
  void WriteConsoleLine(std::string_view text, ConsoleStream stream) override;
  uint64_t NowUs() override;
  // Puts an event of its own in SDL's queue, which ends SDL's own wait,
  // and writes to an eventfd that the X11 wait watches; safe from any
  // thread. Without a window there is no such sleep.
  void Wake() override;
  // Keeps the window alive meanwhile: takes in events and shows a changed
  // canvas, but only when that fits before the deadline. WaitMs does the
  // same without throwing; once the display is lost it only sleeps.
  void DelayMs(uint32_t ms) override;
  bool WaitMs(uint32_t ms) override;

  // --- for tests of the backend
  // The whole-number scale of the picture while graphics is open, else 0.
  int Scale() const;
  // What the whole window last showed, as 0xRRGGBB, one entry per window
  // pixel, margins included. Meaningful for the window surface and for the
  // software renderer, whose picture stays after it is shown.
  bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height);
  // SDL's id of the window while graphics is open, else 0.
  uint32_t WindowId() const;
  // True when the speaker has an open audio device.
  bool SpeakerOpen() const;
  // Shows the canvas at once, uploading it first when it changed: with
  // `vsync` as an idle poll does (the present may wait for the display's
  // refresh), without as a wait does. Lets a benchmark time one frame.
  // False without a window.
  bool PresentNow(bool vsync);

  // Called from Xlib's hook when the connection to the X display is lost:
  // asks the program to end and leaves SDL's video alone from then on.
  void DisplayLost();

 protected:
  void PumpEvents(bool idle) override;
  void ShowTitle(const std::string& title) override;

 private:
  struct Parts;  // the window, its events, pacing and speaker
  SdlOptions options_;
  int wake_fd_;  // an eventfd, -1 if none could be made (then SDL's event alone)
  std::unique_ptr<Parts> parts_;
  bool display_lost_ = false;
  void SetWakeable(bool wakeable);
  // Wake may come from another thread while the window opens or closes.
  std::mutex wake_mutex_;
  bool wakeable_ = false;  // a window is open: SDL's events may be pushed
};

std::unique_ptr<Platform> MakeSdlPlatform(SdlOptions options = {});

}  // namespace gds
