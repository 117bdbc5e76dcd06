// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shortcuts.h"

namespace gds {
namespace {

using layout::Button;

// Ctrl with a letter gives the letter's control code, 1..26.
constexpr KeyStroke Ctrl(char letter, uint8_t more_mods = 0) {
  // Takes lower-case letters: 'r' gives 114 - 97 + 1 = 18. A capital would come out negative and
  // wrap in the cast, so 'R' would give 242 and match no control code.
  return KeyStroke{static_cast<uint8_t>(letter - 'a' + 1), static_cast<uint8_t>(key_mod::kCtrl | more_mods), false};
}

// The undo, redo and help rows hold Button::Read just to fill the field. Look at the command first
// and use the button only for KeyCommand::Button, or F1 would start a read.
constexpr Shortcut kShortcuts[] = {
    {Ctrl('r'), KeyCommand::Button, Button::Read, "Ctrl+R"},
    {Ctrl('p'), KeyCommand::Button, Button::Program, "Ctrl+P"},
    {Ctrl('e'), KeyCommand::Button, Button::Verify, "Ctrl+E"},
    {Ctrl('n'), KeyCommand::Button, Button::Clear, "Ctrl+N"},
    {Ctrl('i'), KeyCommand::Button, Button::EditId, "Ctrl+I"},
    {Ctrl('o'), KeyCommand::Button, Button::LoadFile, "Ctrl+O"},
    {Ctrl('s'), KeyCommand::Button, Button::SaveFile, "Ctrl+S"},
    {Ctrl('l'), KeyCommand::Button, Button::PinLabel, "Ctrl+L"},
    {Ctrl('d'), KeyCommand::Button, Button::Device, "Ctrl+D"},
    {Ctrl('q'), KeyCommand::Button, Button::Quit, "Ctrl+Q"},
    {Ctrl('z'), KeyCommand::Undo, Button::Read, "Ctrl+Z"},
    {Ctrl('y'), KeyCommand::Redo, Button::Read, "Ctrl+Y"},
    {Ctrl('z', key_mod::kShift), KeyCommand::Redo, Button::Read, "Ctrl+Shift+Z"},
    {KeyStroke{scan::kF1, 0, true}, KeyCommand::Help, Button::Read, "F1"},
};

}  // namespace

std::span<const Shortcut> Shortcuts() { return kShortcuts; }

const Shortcut* ShortcutFor(const KeyStroke& key) {
  for (const Shortcut& shortcut : kShortcuts) {
    // Ctrl+Z and Ctrl+Shift+Z share the code 26, so comparing the whole stroke, modifiers
    // included, is what tells undo from redo.
    if (shortcut.key == key) return &shortcut;
  }
  return nullptr;
}

}  // namespace gds
