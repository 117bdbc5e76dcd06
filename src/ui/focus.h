// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's focus on the editing surface and the button bar, for
// working without a mouse: four groups (the left pin icons, the bottom pin
// icons, the crossing points, the ten buttons), Tab and Shift+Tab between
// them, the arrows within one, Space or Enter to click where the focus is.
// It is drawn as an XOR frame, so drawing it a second time takes it off
// and leaves the screen exactly as it was.
#pragma once

#include <cstdint>

#include "pc/platform.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace gds {

enum class FocusGroup : uint8_t { LeftPins, BottomPins, Crossings, Buttons };
constexpr int kFocusGroups = 4;

struct KeyFocus {
  bool shown = false;
  FocusGroup group = FocusGroup::LeftPins;
  // The place in each group; each group keeps its own. Bottom pins and
  // crossings' columns are counted from the left, as the screen shows them.
  int left_pin = 0;
  int bottom_k = 0;
  int row = 0;
  int column_k = 0;
  int button = 0;  // layout::Button's order
};

enum class FocusKey : uint8_t { None, NextGroup, PreviousGroup, Up, Down, Left, Right, Click, Hide };

// What a key does to the focus; None for every other key. Tab is the plain
// Tab key alone (Ctrl+I gives the same code, and is a shortcut).
FocusKey FocusKeyOf(const KeyStroke& key);

// Shows the focus where it was (the first time: on the first left pin), or
// moves it when it is shown already. Keeps it inside the groups of an
// n-pin matrix.
void MoveFocus(KeyFocus& focus, FocusKey key, int n);
// Brings the places within an n-pin matrix, after a change of size.
void FitFocus(KeyFocus& focus, int n);

// Where a click does what Space or Enter does at the focus.
layout::Point FocusClickPoint(const KeyFocus& focus, int n);
// The frame drawn round the focused icon, crossing or button: its outer
// edge; it is kFocusLineWidth pixels wide, inwards.
constexpr int kFocusLineWidth = 2;
layout::Rect FocusFrame(const KeyFocus& focus, int n);
// Draws the frame in XOR mode: a second call takes it off again.
void ToggleFocusFrame(const ScreenView& view, const KeyFocus& focus, int n);

}  // namespace gds
