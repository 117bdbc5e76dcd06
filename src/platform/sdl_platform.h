// The real program's platform: an SDL2 window that shows the canvas scaled
// by a whole factor, the mouse and keyboard of that window, a square-wave
// speaker on the default audio device, the terminal as the console and the
// system's accurate millisecond wait.
//
// Needs a display for graphics (OpenGraphics fails cleanly without one) and
// works silently without audio. SDL is process-wide: make one SdlPlatform
// at a time, on the thread that will poll it. No SDL type appears in this
// header, so the rest of the program never sees SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace gds {

class SdlPlatform final : public Platform {
 public:
  SdlPlatform();
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // --- Platform
  int OpenGraphics() override;
  std::string GraphErrorText(int code) override;
  void CloseGraphics() override;
  void ToneOn(uint32_t frequency_hz) override;
  void ToneOff() override;
  void ConsoleWriteLine(std::string_view text, ConsoleStream stream) override;
  uint64_t NowUs() override;
  // Keeps the window alive meanwhile: takes in events and shows a changed
  // canvas, but only when that fits before the deadline.
  void DelayMs(uint32_t ms) override;

  // --- for tests of the backend
  // The whole-number scale of the window while graphics is open, else 0.
  int Scale() const;
  // What the renderer last drew, as 0xRRGGBB, one entry per output pixel
  // of the 640x480 area (so Scale() times larger each way). Meaningful for
  // the software renderer, whose picture stays after it is shown.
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

 protected:
  void PumpEvents(bool idle) override;

 private:
  struct Impl;  // the SDL objects and the state that goes with them
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Platform> MakeSdlPlatform();

// --- The keyboard, as pure functions of SDL's key events.
//
// SDL reports a typed character in a text event and every key, typed or
// not, in a key-down event. Characters come from the text (so the user's
// keyboard layout holds); the key-down gives only what has no text.

// Up to two PC key codes: one for a character or control key, two (0 and
// the scan code) for an extended key.
struct PcKeys {
  uint8_t count = 0;
  uint8_t codes[2] = {};
  bool operator==(const PcKeys&) const = default;
};

// For a key-down: SDL's keycode (SDL_Keycode) and modifier bits (SDL_Keymod).
// Gives nothing for keys whose character arrives as text.
PcKeys PcKeysForKeyDown(int32_t sdl_keycode, uint16_t sdl_modifiers);

// True when a text event that follows this key-down is not the user's
// typing: the desktop may also report Alt+A or Ctrl+1 as the text "a" or
// "1", which the key-down already stood for.
bool KeyDownReplacesText(int32_t sdl_keycode, uint16_t sdl_modifiers);

// For a text event (UTF-8): one code per character of Latin-1 that is not a
// control character; other characters have no PC code and are dropped.
std::vector<uint8_t> PcCodesForText(std::string_view utf8);

// The window's scale: GDS_SCALE when it is a whole number from 1 to 8,
// otherwise the largest factor up to 2 that fits the usable desktop area.
// `warning` is set when GDS_SCALE was given but not usable.
int ChooseScale(const char* gds_scale, int usable_width, int usable_height, std::string& warning);

}  // namespace gds
