// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's way to the commands: a shortcut for each of the ten
// buttons, undo and redo, and the help screen. One table, read by the
// event loop to act and by the help screen to list them.
#pragma once

#include <cstdint>
#include <span>

#include "pc/platform.h"
#include "ui/layout.h"

namespace gds {

enum class KeyCommand : uint8_t { Button, Undo, Redo, Help };

struct Shortcut {
  KeyStroke key;
  KeyCommand command;
  layout::Button button;  // the button whose command runs, for KeyCommand::Button
  const char* name;       // as the help shows it, e.g. "Ctrl+O"
};

// Every shortcut: the ten buttons in the order of layout::Button, then
// undo, the two keys of redo, and help.
std::span<const Shortcut> Shortcuts();

// The shortcut a key stands for, or null: every other key means nothing.
// The modifiers must be exactly the shortcut's own.
const Shortcut* ShortcutFor(const KeyStroke& key);

}  // namespace gds
