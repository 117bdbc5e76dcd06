// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/focus.h"

#include <algorithm>

#include "pc/gfx/canvas.h"
#include "pc/mouse.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

// Turns key strokes into moves of a keyboard focus, and the focus into a click point and a frame
// on the screen. FocusKeyOf reduces a stroke to a FocusKey, MoveFocus applies that to the caller's
// KeyFocus, and FocusClickPoint and FocusFrame map the result to coordinates through the layout
// functions. No state is kept here between calls. ToggleFocusFrame draws from the focus and n it
// is given, so a drawn frame has to be taken off before either changes and drawn again afterwards.
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kShiftTabScan = 15;
// Where the frame's outer line runs: round a pin icon, round a crossing's
// ring (radius 3; the next crossing is 30 away), inside a button's own
// frame. The frame is kFocusLineWidth lines wide, inwards.
constexpr int kIconMargin = 3;
// The frame spans 17 pixels each way, which leaves 13 free before the frame of a neighbouring
// crossing would start.
constexpr int kCrossingHalf = 8;
constexpr int kButtonInset = 3;

// Needs a count of at least 1: with 0 the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
int Clamp(int value, int count) { return std::clamp(value, 0, count - 1); }

}  // namespace

FocusKey FocusKeyOf(const KeyStroke& key) {
  if (key.extended) {
    // Tested before the modifiers, so this scan code counts whatever modifier bits come with it;
    // the plain Tab code below needs exactly Shift.
    if (key.code == kShiftTabScan) return FocusKey::PreviousGroup;
    if (key.mods != 0) return FocusKey::None;
    switch (key.code) {
      case scan::kUp: return FocusKey::Up;
      case scan::kDown: return FocusKey::Down;
      case scan::kLeft: return FocusKey::Left;
      case scan::kRight: return FocusKey::Right;
      default: return FocusKey::None;
    }
  }
  if (key.code == kTab && key.mods == key_mod::kShift) return FocusKey::PreviousGroup;
  if (key.mods != 0) return FocusKey::None;
  switch (key.code) {
    case kTab: return FocusKey::NextGroup;
    case kEnter:
    case kSpace: return FocusKey::Click;
    case kEsc: return FocusKey::Hide;
    default: return FocusKey::None;
  }
}

// Fits the places of all groups, not just the current one, so a later change of group lands in
// range. Going from n = 20 to 16 turns left_pin 19 into 15.
void FitFocus(KeyFocus& focus, int n) {
  focus.left_pin = Clamp(focus.left_pin, n);
  focus.bottom_k = Clamp(focus.bottom_k, n);
  focus.row = Clamp(focus.row, n);
  focus.column_k = Clamp(focus.column_k, n);
  focus.button = Clamp(focus.button, layout::kButtonCount);
}

void MoveFocus(KeyFocus& focus, FocusKey key, int n) {
  FitFocus(focus, n);
  // Group and places stay, so the next key brings the frame back where it was.
  if (key == FocusKey::Hide) {
    focus.shown = false;
    return;
  }
  if (key == FocusKey::None || key == FocusKey::Click) return;
  if (!focus.shown) {
    // The first key only shows where the focus is.
    focus.shown = true;
    return;
  }
  const int dx = key == FocusKey::Left ? -1 : key == FocusKey::Right ? 1 : 0;
  const int dy = key == FocusKey::Up ? -1 : key == FocusKey::Down ? 1 : 0;
  switch (key) {
    case FocusKey::NextGroup:
    case FocusKey::PreviousGroup: {
      // Adding 3 modulo 4 steps back without a negative remainder: from LeftPins, 0 + 3 gives
      // Buttons.
      const int step = key == FocusKey::NextGroup ? 1 : kFocusGroups - 1;
      focus.group = static_cast<FocusGroup>((static_cast<int>(focus.group) + step) % kFocusGroups);
      return;
    }
    default:
      break;
  }
  switch (focus.group) {
    case FocusGroup::LeftPins:
      focus.left_pin = Clamp(focus.left_pin + dy, n);
      break;
    case FocusGroup::BottomPins:
      focus.bottom_k = Clamp(focus.bottom_k + dx, n);
      break;
    case FocusGroup::Crossings:
      focus.row = Clamp(focus.row + dy, n);
      focus.column_k = Clamp(focus.column_k + dx, n);
      break;
    case FocusGroup::Buttons: {
      // Two rows of five: the arrows move as they look.
      const int row = focus.button / layout::kButtonsPerRow;
      const int column = focus.button % layout::kButtonsPerRow;
      const int new_row = Clamp(row + dy, layout::kButtonCount / layout::kButtonsPerRow);
      const int new_column = Clamp(column + dx, layout::kButtonsPerRow);
      // From button 7 (row 1, column 2) Up gives 2; Right from button 4 stays there instead of
      // running on to 5.
      focus.button = new_row * layout::kButtonsPerRow + new_column;
      break;
    }
  }
}

layout::Point FocusClickPoint(const KeyFocus& focus, int n) {
  switch (focus.group) {
    case FocusGroup::LeftPins:
      return layout::ClickPoint(layout::PinIcon{.side = 0, .pin = focus.left_pin}, n);
    case FocusGroup::BottomPins:
      // Pins count from the right, bottom_k from the left: with n = 16, bottom_k 0 is pin 15.
      return layout::ClickPoint(layout::PinIcon{.side = 1, .pin = n - 1 - focus.bottom_k}, n);
    case FocusGroup::Crossings:
      return layout::ClickPoint(layout::Crossing{.row = focus.row, .column = n - 1 - focus.column_k}, n);
    case FocusGroup::Buttons:
      return layout::ClickPoint(static_cast<layout::Button>(focus.button));
  }
  return {};
}

layout::Rect FocusFrame(const KeyFocus& focus, int n) {
  switch (focus.group) {
    case FocusGroup::LeftPins: {
      const layout::Point at = layout::LeftIconAt(focus.left_pin);
      // Corners are inclusive, hence the -1.
      return {at.x - kIconMargin, at.y - kIconMargin, at.x + layout::kIconLength - 1 + kIconMargin,
              at.y + layout::kIconBreadth - 1 + kIconMargin};
    }
    case FocusGroup::BottomPins: {
      const layout::Point at = layout::BottomIconAt(focus.bottom_k, n);
      return {at.x - kIconMargin, at.y - kIconMargin, at.x + layout::kIconBreadth - 1 + kIconMargin,
              at.y + layout::kIconLength - 1 + kIconMargin};
    }
    case FocusGroup::Crossings: {
      const layout::Point c = layout::CrossingCentre(focus.row, focus.column_k);
      return {c.x - kCrossingHalf, c.y - kCrossingHalf, c.x + kCrossingHalf, c.y + kCrossingHalf};
    }
    case FocusGroup::Buttons: {
      const layout::Rect f = layout::PlaceOf(static_cast<layout::Button>(focus.button)).frame;
      return {f.x1 + kButtonInset, f.y1 + kButtonInset, f.x2 - kButtonInset, f.y2 - kButtonInset};
    }
  }
  return {};
}

void ToggleFocusFrame(const ScreenView& view, const KeyFocus& focus, int n) {
  Canvas& canvas = view.platform.Graphics();
  const layout::Rect frame = FocusFrame(focus, n);
  MouseShow(view.platform, false);
  const WriteMode mode = canvas.GetWriteMode();
  canvas.SetWriteMode(WriteMode::Xor);
  canvas.SetLineThickness(1);
  // The second call must use the same colour, or the XOR does not cancel the first.
  canvas.SetColor(Role(view.scheme.ForeColour));
  // Each pass lies one pixel further in, as overlapping lines would cancel out.
  for (int line = 0; line < kFocusLineWidth; ++line) {
    canvas.Rectangle(frame.x1 + line, frame.y1 + line, frame.x2 - line, frame.y2 - line);
  }
  // Only the write mode is put back; line thickness and colour stay as set here.
  canvas.SetWriteMode(mode);
  MouseShow(view.platform, true);
}

}  // namespace gds
