// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout.h"

namespace gds::layout {
namespace {

// Columns start at x 0, 125, 250, 375 and 500. With frames 120 wide, 5 pixels separate neighbours
// and the last frame ends at 620.
constexpr int kButtonPitch = 125;
constexpr int kButtonWidth = 120;
constexpr int kTopRowY1 = 400, kTopRowY2 = 435;
constexpr int kBottomRowY1 = 445, kBottomRowY2 = 479;

// Index 7 is column 2 of the bottom row and gets the frame {250, 445, 370, 479}. The fill seed is
// one pixel inside the corner, since a fill must not start on the frame line.
constexpr ButtonPlace Place(int index, int label_x, const char* label) {
  const int x = kButtonPitch * (index % kButtonsPerRow);
  const bool top = index < kButtonsPerRow;
  const int y1 = top ? kTopRowY1 : kBottomRowY1;
  const int y2 = top ? kTopRowY2 : kBottomRowY2;
  return ButtonPlace{{x, y1, x + kButtonWidth, y2}, {x + 1, y1 + 1}, {label_x, y1}, label};
}

// PlaceOf and ButtonAt convert between Button and position in this table, so entries must keep the
// enum's order and each index must equal its position.
constexpr ButtonPlace kButtons[kButtonCount] = {
    Place(0, 35, "Read"),       Place(1, 135, "Program"),   Place(2, 275, "Verify"),
    Place(3, 405, "Clear"),     Place(4, 520, "Edit ID"),   Place(5, 10, "Load File"),
    Place(6, 135, "Save File"), Place(7, 255, "Pin/Label"), Place(8, 400, "Device"),
    Place(9, 535, "Quit"),
};

// Strictly between a and b.
constexpr bool Between(int v, int a, int b) { return v > a && v < b; }

}  // namespace

const ButtonPlace& PlaceOf(Button button) { return kButtons[static_cast<int>(button)]; }

std::optional<Button> ButtonAt(int x, int y) {
  int row = -1;
  if (Between(y, kTopRowY1, kTopRowY2)) row = 0;
  if (y > kBottomRowY1) row = 1;  // the pointer never goes below the bar
  if (row < 0) return std::nullopt;
  // A point in a gap fails both neighbours: x 122 is past column 0's right edge at 120 but not yet
  // past column 1's left edge at 125.
  for (int column = 0; column < kButtonsPerRow; ++column) {
    const Rect& frame = kButtons[row * kButtonsPerRow + column].frame;
    const bool after_left = column == 0 || x > frame.x1;
    const bool before_right = column == kButtonsPerRow - 1 || x < frame.x2;
    if (after_left && before_right) return static_cast<Button>(row * kButtonsPerRow + column);
  }
  return std::nullopt;
}

// Icons, labels and grid all follow these centres: a left icon's middle is at y 5 + 10 = 15, as is
// row 0, and a bottom icon's middle at x 80 + 10 = 90, as is column 0.
Point CrossingCentre(int row, int k) { return {90 + kPitch * k, 15 + kPitch * row}; }
Point LeftIconAt(int pin) { return {30, 5 + kPitch * pin}; }
Point BottomIconAt(int k, int n) { return {80 + kPitch * k, 5 + kPitch * n}; }
Point LeftLabelAt(int pin) { return {0, 5 + kPitch * pin}; }
Point BottomLabelAt(int k, int n) { return {80 + kPitch * k, 45 + kPitch * n}; }
// For n = 11 the lines end at x 390, the last column's centre, and at y 335, where the bottom
// icons begin.
Rect GridExtent(int n) { return {70, 15, 60 + kPitch * n, 5 + kPitch * n}; }
// The frame lies 10 pixels outside the outermost centres: {80, 5, 400, 325} for n = 11.
Rect MatrixFrame(int n) { return {80, 5, 70 + kPitch * n, kPitch * n - 5}; }

std::optional<PinIcon> PinIconAt(int x, int y, int n) {
  // The hit windows are one pixel inside the icons' pictures.
  for (int pin = 0; pin < n; ++pin) {
    const Point at = LeftIconAt(pin);
    if (Between(x, at.x, at.x + kIconLength - 1) && Between(y, at.y, at.y + kIconBreadth - 1)) {
      return PinIcon{0, pin};
    }
  }
  for (int k = 0; k < n; ++k) {
    const Point at = BottomIconAt(k, n);
    if (Between(x, at.x, at.x + kIconBreadth - 1) && Between(y, at.y, at.y + kIconLength - 1)) {
      // Bottom pins count from right to left: with n = 11 the leftmost icon is pin 10. DrawGrid
      // and DrawMatrix mirror the same way and must stay in step.
      return PinIcon{1, n - 1 - k};
    }
  }
  return std::nullopt;
}

std::optional<Crossing> CrossingAt(int x, int y, int n) {
  // Must stay well under half of kPitch so that windows never overlap: around x 90 and 120 they
  // cover 81 to 99 and 111 to 129.
  constexpr int kReach = 10;  // a click less than this far from a centre, each way
  for (int row = 0; row < n; ++row) {
    for (int k = 0; k < n; ++k) {
      const Point c = CrossingCentre(row, k);
      if (Between(x, c.x - kReach, c.x + kReach) && Between(y, c.y - kReach, c.y + kReach)) {
        return Crossing{row, n - 1 - k};
      }
    }
  }
  return std::nullopt;
}

// No lower bound is needed, because the pointer stops at y 465, above the frame's bottom at 479.
bool OkAt(int x, int y) { return Between(x, kOkButton.frame.x1, kOkButton.frame.x2) && y > kOkButton.frame.y1; }

std::optional<bool> AnswerAt(int x, int y) {
  if (!Between(x, kYesButton.frame.x1, kNoButton.frame.x2) || y <= kYesButton.frame.y1) return std::nullopt;
  // False means NO, while an empty result means a miss, so callers must check for a value first.
  return x < kYesButton.frame.x2;
}

Point ClickPoint(Button button) {
  const Rect& f = PlaceOf(button).frame;
  return {(f.x1 + f.x2) / 2, (f.y1 + f.y2) / 2};
}

Point ClickPoint(const DialogButton& button) {
  const Rect& f = button.frame;
  // For the dialog buttons y is (450 + 479) / 2 = 464, just within the pointer's limit of 465.
  return {(f.x1 + f.x2) / 2, (f.y1 + f.y2) / 2};
}

Point ClickPoint(const PinIcon& icon, int n) {
  if (icon.side == 0) {
    const Point at = LeftIconAt(icon.pin);
    return {at.x + kIconLength / 2, at.y + kIconBreadth / 2};
  }
  // Undoes the mirroring of PinIconAt, so a click at the returned point finds the same pin: pin 10
  // of 11 gives k = 0 and the point (90, 355).
  const Point at = BottomIconAt(n - 1 - icon.pin, n);
  return {at.x + kIconBreadth / 2, at.y + kIconLength / 2};
}

Point ClickPoint(const Crossing& crossing, int n) { return CrossingCentre(crossing.row, n - 1 - crossing.column); }

}  // namespace gds::layout
