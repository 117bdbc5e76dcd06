// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/keymap.h"

#include <SDL.h>

#include "os/text.h"
#include "pc/platform.h"

namespace gds {
namespace {

// PC scan codes of the keys SDL reports without text.
constexpr uint8_t kScanF1 = 59;
// F11 and F12 do not continue the codes of F1 to F10 (59 to 68), so each modifier has two bases:
// one for F1 to F10 and one for this pair.
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanShiftF1 = 84, kScanCtrlF1 = 94, kScanAltF1 = 104;
constexpr uint8_t kScanShiftF11 = 135, kScanCtrlF11 = 137, kScanAltF11 = 139;
constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAlt1 = 120;  // Alt+1..Alt+9 are 120..128, Alt+0 129

// Scan codes of the letter keys a..z on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// One row serves two SDL keycodes that mean the same PC key; the keypad one counts only while
// NumLock is off, since with it on the key types a digit.
struct NavigationKey {
  SDL_Keycode key;
  SDL_Keycode keypad;  // the same key on the keypad with NumLock off
  uint8_t scan;
};
constexpr NavigationKey kNavigationKeys[] = {
    {SDLK_UP, SDLK_KP_8, scan::kUp},         {SDLK_DOWN, SDLK_KP_2, scan::kDown},
    {SDLK_LEFT, SDLK_KP_4, scan::kLeft},     {SDLK_RIGHT, SDLK_KP_6, scan::kRight},
    {SDLK_HOME, SDLK_KP_7, scan::kHome},     {SDLK_END, SDLK_KP_1, scan::kEnd},
    {SDLK_PAGEUP, SDLK_KP_9, scan::kPgUp},   {SDLK_PAGEDOWN, SDLK_KP_3, scan::kPgDn},
    {SDLK_INSERT, SDLK_KP_0, scan::kIns},    {SDLK_DELETE, SDLK_KP_PERIOD, scan::kDel},
};

// The unused second byte is set to 0, because PcKeys compares both bytes whatever the count.
PcKeys One(uint8_t code) { return PcKeys{1, {code, 0}}; }
// The leading 0 is what sets scan code 30 (Alt+A) apart from character code 30.
PcKeys Extended(uint8_t scan_code) { return PcKeys{2, {0, scan_code}}; }

// SDL gives a key that types a character that character's own code, and sets a high bit on
// function, arrow and keypad keys, so those fall outside this range.
bool Printable(SDL_Keycode key) { return key >= 32 && key < 127; }

}  // namespace

WindowKey WindowKeyFor(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  const SDL_Keycode key = sdl_keycode;
  const bool ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  const bool alt = (sdl_modifiers & KMOD_ALT) != 0;
  if (key == SDLK_PRINTSCREEN) return WindowKey::PrintScreen;
  // Tested before the next line, which turns away everything held with Alt.
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) return WindowKey::FullScreen;
  // Shift is not looked at, so Ctrl+Shift+= still reaches the zoom cases.
  if (!ctrl || alt || (sdl_modifiers & KMOD_GUI) != 0) return WindowKey::None;
  switch (key) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return WindowKey::ZoomIn;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return WindowKey::ZoomOut;
    case SDLK_0:
    case SDLK_KP_0:
      return WindowKey::ZoomReset;
    default:
      return WindowKey::None;
  }
}

PcKeys PcKeysForKeyDown(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  const SDL_Keycode key = sdl_keycode;
  const bool shift = (sdl_modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  const bool any_alt = (sdl_modifiers & KMOD_ALT) != 0;
  const bool num_lock = (sdl_modifiers & KMOD_NUM) != 0;
  if ((sdl_modifiers & KMOD_GUI) != 0) return {};  // the desktop's shortcuts

  // These keys are settled before Ctrl and Alt are considered: Ctrl+Enter gives 13 just as Enter
  // does, and only Tab looks at Shift.
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return One(13);
    case SDLK_ESCAPE:
      return One(27);
    case SDLK_BACKSPACE:
      return One(8);
    case SDLK_TAB:
      return shift ? Extended(kScanShiftTab) : One(9);
    default:
      break;
  }

  if (key >= SDLK_F1 && key <= SDLK_F12) {
    const bool low = key <= SDLK_F10;
    const int index = low ? key - SDLK_F1 : key - SDLK_F11;
    uint8_t base = low ? kScanF1 : kScanF11;
    // One modifier wins when several are held: Alt before Ctrl, Ctrl before Shift.
    if (any_alt) {
      base = low ? kScanAltF1 : kScanAltF11;
    } else if (ctrl) {
      base = low ? kScanCtrlF1 : kScanCtrlF11;
    } else if (shift) {
      base = low ? kScanShiftF1 : kScanShiftF11;
    }
    // Ctrl+F12 has index 1 on base 137 and gives 138; Shift+F3 has index 2 on base 84 and gives
    // 86.
    return Extended(static_cast<uint8_t>(base + index));
  }

  for (const NavigationKey& nav : kNavigationKeys) {
    if (key == nav.key || (key == nav.keypad && !num_lock)) return Extended(nav.scan);
  }

  // Letters and digits with a modifier. Only the left Alt counts as Alt
  // here: the right one is AltGr on many layouts, and its characters come
  // as text.
  const bool left_alt = (sdl_modifiers & KMOD_LALT) != 0;
  const bool right_alt = (sdl_modifiers & KMOD_RALT) != 0;
  if (key >= SDLK_a && key <= SDLK_z) {
    const int letter = key - SDLK_a;
    if (left_alt && !ctrl) return Extended(kLetterScan[letter]);
    // Ctrl+A gives 1 and Ctrl+Z 26. Any Alt rules this out, so AltGr reported as Ctrl+Alt is not
    // taken for a control code.
    if (ctrl && !any_alt) return One(static_cast<uint8_t>(letter + 1));
    return {};
  }
  if (key >= SDLK_0 && key <= SDLK_9 && left_alt && !ctrl && !right_alt) {
    const int digit = key - SDLK_0;
    // The 0 key comes after 9 in this row: Alt+1 gives 120, Alt+9 gives 128 and Alt+0 gives 120 +
    // 9 = 129.
    return Extended(static_cast<uint8_t>(kScanAlt1 + (digit == 0 ? 9 : digit - 1)));
  }
  return {};
}

// Right Alt sets kAlt here, although PcKeysForKeyDown does not accept it as Alt for letters and
// digits.
uint8_t PcModifiersFor(uint16_t sdl_modifiers) {
  uint8_t mods = 0;
  if ((sdl_modifiers & KMOD_CTRL) != 0) mods |= key_mod::kCtrl;
  if ((sdl_modifiers & KMOD_SHIFT) != 0) mods |= key_mod::kShift;
  if ((sdl_modifiers & KMOD_ALT) != 0) mods |= key_mod::kAlt;
  return mods;
}

bool KeyDownReplacesText(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  if (!Printable(sdl_keycode)) return false;
  const bool ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  const bool left_alt = (sdl_modifiers & KMOD_LALT) != 0;
  const bool right_alt = (sdl_modifiers & KMOD_RALT) != 0;
  // Ctrl with AltGr is how some systems report AltGr itself.
  return left_alt || (ctrl && !right_alt);
}

std::vector<uint8_t> PcCodesForText(std::string_view utf8) {
  std::vector<uint8_t> codes;
  for (const uint32_t code_point : DecodeUtf8(utf8)) {
    // Codes 127 to 159 are control characters and are left out. What passes fits a byte unchanged:
    // U+00E9 becomes 233, while U+20AC is dropped.
    if ((code_point >= 32 && code_point < 127) || (code_point >= 160 && code_point <= 255)) {
      codes.push_back(static_cast<uint8_t>(code_point));
    }
  }
  return codes;
}

}  // namespace gds
