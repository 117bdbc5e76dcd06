// SPDX-License-Identifier: GPL-3.0-or-later
// Every coordinate of the fixed 640x480 screen, in one place: where each
// panel, button, icon, crossing and dialog button is drawn, and the hit
// tests that the event loop and the dialogs make against the same places.
// Screen pixels, x to the right and y down, corners inclusive.
//
// The hit tests are strict: a click on a frame line or in a gap between
// two regions hits nothing. Two edges are open, as they always were: left
// of the Read and Load File buttons, and right of Edit ID and Quit and
// below the bottom button row, there is no bound.
#pragma once

#include <cstdint>
#include <optional>

namespace gds::layout {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// --- title block, status line, ID and device panel
constexpr Point kTitleAt{415, 0};
constexpr Point kVersionAt{415, 25};
constexpr Point kCableLineAt{410, 50};  // the third line: the cable in use
constexpr Rect kCableLineArea{410, 50, 639, 79};
constexpr Rect kStatusArea{420, 200, 639, 240};
constexpr Point kStatusAt{420, 200};
constexpr Rect kIdPanel{420, 250, 639, 350};
constexpr Point kDeviceAt{425, 250};
constexpr Point kIdAt{465, 300};

// --- where the pointer may go: start-up confines it here, and the dialogs'
// hit tests rely on it never going below y 465
constexpr Rect kPointerLimits{0, 0, 630, 465};

// --- the button bar, which the dialogs borrow as their message bar
constexpr Rect kMessageBar{0, 400, 639, 479};
constexpr int kMessageTextY = 400;       // notices, questions, busy messages
constexpr Point kPromptAt{10, 425};      // the one-line editor's prompt
constexpr Point kIdEntryAt{50, 425};     // the ID entry

enum class Button : uint8_t { Read, Program, Verify, Clear, EditId, LoadFile, SaveFile, PinLabel, Device, Quit };
constexpr int kButtonCount = 10;
constexpr int kButtonsPerRow = 5;

struct ButtonPlace {
  Rect frame;
  Point fill_seed;  // inside the frame, where its flood fill starts
  Point label_at;
  const char* label;
};
const ButtonPlace& PlaceOf(Button button);
std::optional<Button> ButtonAt(int x, int y);

// --- the matrix view, for n pins a side (11, 9 or 7)
constexpr int kPitch = 30;
constexpr int kIconLength = 41;  // pin icons are 41x21 (left) and 21x41 (bottom)
constexpr int kIconBreadth = 21;

// Centre of the crossing in matrix row `row` and screen column `k`, counted
// from the left (the column of bottom pin n - 1 - k).
Point CrossingCentre(int row, int k);
Point LeftIconAt(int pin);
Point BottomIconAt(int k, int n);  // k counted from the left, as above
Point LeftLabelAt(int pin);
Point BottomLabelAt(int k, int n);
// The grid lines: row lines run from x1 to x2 at each centre's y, column
// lines from y1 to y2 at each centre's x.
Rect GridExtent(int n);
Rect MatrixFrame(int n);  // the thick frame around the grid

struct PinIcon {
  int side = 0;  // 0 left, 1 bottom
  int pin = 0;
};
std::optional<PinIcon> PinIconAt(int x, int y, int n);

struct Crossing {
  int row = 0;
  int column = 0;  // the matrix column, i.e. the bottom pin
};
std::optional<Crossing> CrossingAt(int x, int y, int n);

// --- the dialogs' buttons in the message bar
struct DialogButton {
  Rect frame;
  Point fill_seed;
  Point caption_at;
  const char* caption;
};
constexpr DialogButton kOkButton{{270, 450, 370, 479}, {280, 451}, {305, 450}, "OK"};
constexpr DialogButton kYesButton{{230, 450, 315, 479}, {280, 451}, {250, 450}, "YES"};
constexpr DialogButton kNoButton{{325, 450, 410, 479}, {380, 451}, {350, 450}, "NO"};

// A click that closes a notice.
bool OkAt(int x, int y);
// The answer a click gives a question, or nothing when it misses. One band
// runs from the YES frame's outer edge to the NO frame's: the YES frame's
// right edge and the gap between the buttons answer NO.
std::optional<bool> AnswerAt(int x, int y);

// --- the help screen (F1), which covers the whole screen while it is up
constexpr Point kHelpTitleAt{10, 2};
constexpr int kHelpFirstRowY = 34;  // the table of commands and their keys
constexpr int kHelpRowPitch = 18;
constexpr int kHelpNameX = 20;
constexpr int kHelpKeyX = 120;
constexpr int kHelpTextX = 300;
constexpr Point kHelpPinModesAt{20, 314};  // "Pin modes:", then the six icons
constexpr int kHelpFirstIconX = 130;
constexpr int kHelpIconPitch = 80;
constexpr int kHelpIconNameDy = 24;  // the mode's name under its icon
constexpr Point kHelpCrossingAt{20, 358};
constexpr Point kHelpDropAt{20, 378};
constexpr Point kHelpCableAt{20, 400};
constexpr Point kHelpAnswersAt{20, 420};  // the dialogs' keys
constexpr int kHelpFooterY = 445;  // centred, in the message bar

// A point well inside each region, for scripts and tests that click, and
// where a click by key (the keyboard's focus) lands: the middle of a button
// or of a pin icon, the centre of a crossing, for n pins a side.
Point ClickPoint(Button button);
Point ClickPoint(const DialogButton& button);
Point ClickPoint(const PinIcon& icon, int n);
Point ClickPoint(const Crossing& crossing, int n);

}  // namespace gds::layout
