// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard, as pure functions of SDL's key events: what PC key codes a
// key-down or a typed text stands for. SDL's key codes and modifier bits
// are passed as plain integers, so this header needs no SDL.
//
// SDL reports a typed character in a text event and every key, typed or
// not, in a key-down event. Characters come from the text (so the user's
// keyboard layout holds); the key-down gives only what has no text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gds {

// Up to two PC key codes: one for a character or control key, two (0 and
// the scan code) for an extended key.
struct PcKeys {
  uint8_t count = 0;
  uint8_t codes[2] = {};
  bool operator==(const PcKeys&) const = default;
};

// Keys the window keeps for itself; the editor never sees them.
enum class WindowKey : uint8_t { None, PrintScreen, FullScreen, ZoomIn, ZoomOut, ZoomReset };
// PrintScreen; Alt+Enter; Ctrl+Plus (also Ctrl+= and Ctrl+Shift+=, the
// plus key of US layouts), Ctrl+Minus, Ctrl+0, on the main keys or the
// keypad.
WindowKey WindowKeyFor(int32_t sdl_keycode, uint16_t sdl_modifiers);

// For a key-down: SDL's keycode (SDL_Keycode) and modifier bits (SDL_Keymod).
// Gives nothing for keys whose character arrives as text.
PcKeys PcKeysForKeyDown(int32_t sdl_keycode, uint16_t sdl_modifiers);

// The key_mod bits (pc/platform.h) of SDL's modifier bits.
uint8_t PcModifiersFor(uint16_t sdl_modifiers);

// True when a text event that follows this key-down is not the user's
// typing: the desktop may also report Alt+A or Ctrl+1 as the text "a" or
// "1", which the key-down already stood for.
bool KeyDownReplacesText(int32_t sdl_keycode, uint16_t sdl_modifiers);

// For a text event (UTF-8): one code per character of Latin-1 that is not a
// control character; other characters have no PC code and are dropped.
std::vector<uint8_t> PcCodesForText(std::string_view utf8);

}  // namespace gds
