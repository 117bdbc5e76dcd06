// SPDX-License-Identifier: GPL-3.0-or-later
// SDL's key events to PC key codes and the window's own keys, and the
// choice of the window's scale.
// These are pure functions: no window is opened here.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/sdl/keymap.h"
#include "pc/sdl/window.h"

namespace gds {
namespace {

// Each row feeds one key-down to PcKeysForKeyDown and names the codes it must give. Keys that type
// a character must give none, because that character arrives as a separate text event and would
// otherwise count twice. The same keypad key can fall on either side: 8 without NumLock is Up (0,
// 72), with NumLock it waits for the text "8".
TEST(SdlKeyDown, GivesPcCodesForKeysWithoutText) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    uint16_t mods;
    PcKeys expected;
  };
  const PcKeys none{};
  // A plain key is one code, with the second slot left 0. Ctrl with a letter also takes this form
  // and gives the letter's place in the alphabet: A is 1, Z is 26, with or without Shift.
  auto one = [](uint8_t code) { return PcKeys{1, {code, 0}}; };
  // An extended key is two codes, a 0 first and then the scan code, so Up reads as 0, 72.
  // Modifiers select another scan code rather than adding a byte: F1 is 59 alone and 84 with
  // Shift.
  auto ext = [](uint8_t scan_code) { return PcKeys{2, {0, scan_code}}; };
  const Case cases[] = {
      {"Enter", SDLK_RETURN, KMOD_NONE, one(13)},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, one(13)},
      {"Esc", SDLK_ESCAPE, KMOD_NONE, one(27)},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, one(8)},
      {"Tab", SDLK_TAB, KMOD_NONE, one(9)},
      {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, ext(15)},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, one(1)},
      {"Ctrl+Shift+Z", SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, one(26)},
      {"Up", SDLK_UP, KMOD_NONE, ext(72)},
      {"Down", SDLK_DOWN, KMOD_NONE, ext(80)},
      {"Left", SDLK_LEFT, KMOD_NONE, ext(75)},
      {"Right", SDLK_RIGHT, KMOD_NONE, ext(77)},
      {"Home", SDLK_HOME, KMOD_NONE, ext(71)},
      {"End", SDLK_END, KMOD_NONE, ext(79)},
      {"PgUp", SDLK_PAGEUP, KMOD_NONE, ext(73)},
      {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, ext(81)},
      {"Ins", SDLK_INSERT, KMOD_NONE, ext(82)},
      {"Del", SDLK_DELETE, KMOD_NONE, ext(83)},
      {"keypad 8 without NumLock", SDLK_KP_8, KMOD_NONE, ext(72)},
      {"keypad . without NumLock", SDLK_KP_PERIOD, KMOD_NONE, ext(83)},
      {"keypad 8 with NumLock: the digit comes as text", SDLK_KP_8, KMOD_NUM, none},
      {"F1", SDLK_F1, KMOD_NONE, ext(59)},
      {"F10", SDLK_F10, KMOD_NONE, ext(68)},
      {"F11", SDLK_F11, KMOD_NONE, ext(133)},
      {"F12", SDLK_F12, KMOD_NONE, ext(134)},
      {"Shift+F1", SDLK_F1, KMOD_LSHIFT, ext(84)},
      {"Ctrl+F10", SDLK_F10, KMOD_LCTRL, ext(103)},
      {"Alt+F4", SDLK_F4, KMOD_LALT, ext(107)},
      {"Alt+F12", SDLK_F12, KMOD_LALT, ext(140)},
      {"Alt+A", SDLK_a, KMOD_LALT, ext(30)},
      {"Alt+Q", SDLK_q, KMOD_LALT, ext(16)},
      {"Alt+M", SDLK_m, KMOD_LALT, ext(50)},
      {"Alt+Z", SDLK_z, KMOD_LALT, ext(44)},
      {"Alt+1", SDLK_1, KMOD_LALT, ext(120)},
      {"Alt+0", SDLK_0, KMOD_LALT, ext(129)},
      {"AltGr+Q: its character comes as text", SDLK_q, KMOD_RALT, none},
      {"a: comes as text", SDLK_a, KMOD_NONE, none},
      {"Shift+a: comes as text", SDLK_a, KMOD_LSHIFT, none},
      {"space: comes as text", SDLK_SPACE, KMOD_NONE, none},
      {"a lone Shift", SDLK_LSHIFT, KMOD_LSHIFT, none},
      {"Super+Up belongs to the desktop", SDLK_UP, KMOD_LGUI, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PcKeys got = PcKeysForKeyDown(c.key, c.mods);
    // Compared on its own first, so that a failure prints both counts.
    EXPECT_EQ(got.count, c.expected.count);
    // The codes are widened to int because a stream would print a uint8_t as a character, and many
    // of these are control codes.
    EXPECT_TRUE(got == c.expected) << "codes " << int{got.codes[0]} << ", " << int{got.codes[1]};
  }
}

// KeyDownReplacesText says whether text reported along with a key-down must be ignored. Alt+A has
// already given 0, 30, so an "a" sent with it would be a second key. For AltGr the answer has to
// be false even when it is reported as Ctrl plus right Alt, or the characters typed with it would
// be lost.
TEST(SdlKeyDown, TextThatDuplicatesAModifiedKeyIsDropped) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    uint16_t mods;
    bool replaces;
  };
  const Case cases[] = {
      {"Alt+A", SDLK_a, KMOD_LALT, true},       {"Ctrl+1", SDLK_1, KMOD_LCTRL, true},
      {"plain a", SDLK_a, KMOD_NONE, false},    {"Shift+a", SDLK_a, KMOD_LSHIFT, false},
      {"AltGr+q", SDLK_q, KMOD_RALT, false},    {"AltGr as Ctrl+RAlt", SDLK_q, KMOD_LCTRL | KMOD_RALT, false},
      {"Alt+Up: no text", SDLK_UP, KMOD_LALT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeyDownReplacesText(c.key, c.mods), c.replaces);
  }
}

// WindowKey::None leaves the key to the editor; the other values are acted on by the window. Left
// and right modifiers both count, but right Alt beside Ctrl means AltGr and Super belongs to the
// desktop, so neither combination may zoom.
TEST(SdlWindowKeys, TheWindowKeepsItsOwnKeys) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    uint16_t mods;
    WindowKey expected;
  };
  const Case cases[] = {
      {"PrintScreen", SDLK_PRINTSCREEN, KMOD_NONE, WindowKey::PrintScreen},
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, WindowKey::FullScreen},
      {"Alt+Enter on the keypad", SDLK_KP_ENTER, KMOD_RALT, WindowKey::FullScreen},
      {"Enter: the editor's", SDLK_RETURN, KMOD_NONE, WindowKey::None},
      {"Ctrl+Plus, a key of its own", SDLK_PLUS, KMOD_LCTRL, WindowKey::ZoomIn},
      {"Ctrl+Shift+=, the plus of US layouts", SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, WindowKey::ZoomIn},
      {"Ctrl+= alone", SDLK_EQUALS, KMOD_RCTRL, WindowKey::ZoomIn},
      {"Ctrl+Plus on the keypad", SDLK_KP_PLUS, KMOD_LCTRL, WindowKey::ZoomIn},
      {"Ctrl+Minus", SDLK_MINUS, KMOD_LCTRL, WindowKey::ZoomOut},
      {"Ctrl+Minus on the keypad", SDLK_KP_MINUS, KMOD_LCTRL, WindowKey::ZoomOut},
      {"Ctrl+0", SDLK_0, KMOD_LCTRL, WindowKey::ZoomReset},
      {"Ctrl+0 on the keypad", SDLK_KP_0, KMOD_LCTRL, WindowKey::ZoomReset},
      {"plain minus: typed", SDLK_MINUS, KMOD_NONE, WindowKey::None},
      {"AltGr as Ctrl+Alt with 0", SDLK_0, KMOD_LCTRL | KMOD_RALT, WindowKey::None},
      {"the desktop's Super+Ctrl+Plus", SDLK_PLUS, KMOD_LCTRL | KMOD_LGUI, WindowKey::None},
      {"Ctrl+1: no zoom", SDLK_1, KMOD_LCTRL, WindowKey::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowKeyFor(c.key, c.mods), c.expected);
  }
}

// One byte comes out for each character kept. The bytes C3 A9 decode to (3 << 6) | 0x29 = 0xE9,
// which is the Latin-1 code itself. Control characters and anything above 0xFF give nothing, and a
// malformed sequence must not swallow the valid character after it.
TEST(SdlTextInput, Latin1CharactersByCodeOthersDropped) {
  struct Case {
    const char* what;
    std::string utf8;
    std::vector<uint8_t> expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // joined, "\xAC" and "2" would be read as one escape.
  const Case cases[] = {
      {"ASCII", "A z~", {'A', ' ', 'z', '~'}},
      {"Latin-1 letters", "\xC3\xA9\xC3\x9F\xC3\xBF", {0xE9, 0xDF, 0xFF}},  // é ß ÿ
      {"no-break space", "\xC2\xA0", {0xA0}},
      {"euro sign: not in Latin-1", "1\xE2\x82\xAC" "2", {'1', '2'}},
      {"emoji", "\xF0\x9F\x98\x80!", {'!'}},
      {"C1 control", "\xC2\x85", {}},
      {"DEL", "\x7F", {}},
      {"cut-off sequence", "a\xC3", {'a'}},
      {"broken sequence resynchronises", "\xC3" "b", {'b'}},
      {"overlong form of A", "\xC1\x81", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PcCodesForText(c.utf8), c.expected);
  }
}

// The setting is handed over as a string, so the environment is not touched. Without a usable one,
// the scale is the largest whole factor of 640x480 that fits with rows to spare for the title bar:
// 1920x1050 gives 2, while 1280x960 gives only 1, as 2 would need all 960 rows.
TEST(SdlScale, EnvironmentFirstThenTheLargestThatFits) {
  struct Case {
    // Null stands for an unset variable; an empty string is treated the same way and gives no
    // warning.
    const char* gds_scale;
    int usable_width, usable_height;
    int expected;
    // True for a value that is refused. The scale then falls back to the one that fits, so "2x" on
    // 1366x740 gives 1 and is not read as 2.
    bool warns;
  };
  const Case cases[] = {
      {nullptr, 1920, 1050, 2, false},  // a 1080p desktop with a panel
      {nullptr, 1366, 740, 1, false},   // a small laptop
      {nullptr, 1280, 960, 1, false},   // 960 rows leave no room for the title bar
      {nullptr, 3840, 2100, 4, false},  // a 4K desktop
      {nullptr, 2560, 1400, 2, false},  // 1440 rows: 3 would leave no room for the title bar
      {nullptr, 7680, 4300, 8, false},  // never more than 8
      {"", 1920, 1050, 2, false},
      {"3", 1366, 740, 3, false},  // asked for: honoured even if it does not fit
      {"1", 3840, 2100, 1, false},
      {"0", 1920, 1050, 2, true},
      {"9", 1920, 1050, 2, true},
      {"2x", 1366, 740, 1, true},
      {"big", 1366, 740, 1, true},
  };
  for (const Case& c : cases) {
    // Null needs its own text here, since appending a null pointer to a std::string is undefined.
    SCOPED_TRACE(std::string("GDS_SCALE=") + (c.gds_scale ? c.gds_scale : "(unset)") + " on " +
                 std::to_string(c.usable_width) + "x" + std::to_string(c.usable_height));
    const ScaleChoice choice = ChooseScale(c.gds_scale, c.usable_width, c.usable_height);
    EXPECT_EQ(choice.scale, c.expected);
    // Only the presence of a warning is checked, so its wording can change freely; the text is
    // printed if the check fails.
    EXPECT_EQ(!choice.warning.empty(), c.warns) << choice.warning;
  }
}

}  // namespace
}  // namespace gds
