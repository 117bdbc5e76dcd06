// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help.h"

#include <string>

#include "core/design.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"
#include "ui/shortcuts.h"

namespace gds {
namespace {

// What each button's command does, in the order of layout::Button.
constexpr const char* kButtonTexts[layout::kButtonCount] = {
    "read the chip into the editor",   "program the chip, then verify it", "compare the chip with the design",
    "clear the design",                "type the four character ID",       "load a design file (.GDS)",
    "save the design to a file (.GDS)", "pin numbers or signal labels",    "next chip size: ",
    "end the program",
};

// The button's text, with the sizes of the device table where it names them.
std::string ButtonText(layout::Button button) {
  // The entry is picked by the enum's value alone, so a new or moved layout::Button needs its text
  // at the same position in kButtonTexts.
  std::string text = kButtonTexts[static_cast<int>(button)];
  // The table's Device entry ends in a colon and a space, so the list of sizes can follow it
  // directly.
  if (button == layout::Button::Device) text += DeviceSizes(", ") + " pins";
  return text;
}

// All keys of one command, e.g. "Ctrl+Y, Ctrl+Shift+Z".
std::string KeysOf(KeyCommand command, layout::Button button) {
  // Shortcut names are joined in table order. A command with no shortcut gives an empty string,
  // and its row then shows a blank key column.
  std::string keys;
  for (const Shortcut& s : Shortcuts()) {
    // The button counts only for KeyCommand::Button, where it tells the buttons' shortcuts apart.
    // For other commands it is ignored, which is why DrawHelp can pass {} for Undo, Redo and Help.
    if (s.command != command || (command == KeyCommand::Button && s.button != button)) continue;
    if (!keys.empty()) keys += ", ";
    keys += s.name;
  }
  return keys;
}

// Sets colours but no text style, so the caller must choose the font first. Row 0 lies at y 34 and
// row 14 at 34 + 14 * 18 = 286, above the pin modes at 314. Nothing is cut to its column: keys
// start at x 120 and must end before the text at x 300.
void Row(Canvas& canvas, const ColourScheme& scheme, int row, const std::string& name, const std::string& keys,
         const std::string& text) {
  const int y = layout::kHelpFirstRowY + row * layout::kHelpRowPitch;
  canvas.SetColor(Role(scheme.ForeColour));
  canvas.OutTextXY(layout::kHelpNameX, y, name);
  canvas.OutTextXY(layout::kHelpKeyX, y, keys);
  canvas.SetColor(Role(scheme.TextColour));
  canvas.OutTextXY(layout::kHelpTextX, y, text);
}

// An arrow from one icon to the next, level with the icons' wires.
void Arrow(Canvas& canvas, int x1, int x2, int y) {
  canvas.Line(x1, y, x2, y);
  // The two strokes of the head start 4 pixels behind the tip at x2, so the arrow only looks right
  // when x2 is to the right of x1.
  canvas.Line(x2 - 4, y - 3, x2, y);
  canvas.Line(x2 - 4, y + 3, x2, y);
}

}  // namespace

void DrawHelp(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  const ColourScheme& scheme = view.scheme;
  // Besides erasing, this resets status_shown.changed, so a caller that wants the old screen back
  // has to save that record first.
  ClearScreen(view);
  MouseShow(view.platform, false);

  canvas.SetColor(Role(scheme.TextColour));
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  canvas.OutTextXY(layout::kHelpTitleAt.x, layout::kHelpTitleAt.y, std::string(kProgramTitle) + " - Help");

  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
  int row = 0;
  // Buttons take rows 0 to 9; row keeps counting, so the fixed entries below follow without a gap.
  for (int b = 0; b < layout::kButtonCount; ++b) {
    const auto button = static_cast<layout::Button>(b);
    Row(canvas, scheme, row++, layout::PlaceOf(button).label, KeysOf(KeyCommand::Button, button), ButtonText(button));
  }
  Row(canvas, scheme, row++, "Undo", KeysOf(KeyCommand::Undo, {}), "take back the last change to the design");
  Row(canvas, scheme, row++, "Redo", KeysOf(KeyCommand::Redo, {}), "make it again");
  Row(canvas, scheme, row++, "Help", KeysOf(KeyCommand::Help, {}), "this screen");
  // The keys of this row and the next are written out here, not looked up in Shortcuts(), so a
  // change to them must be made here by hand.
  Row(canvas, scheme, row++, "Focus", "Tab, Shift+Tab", "pins, crossings, buttons; arrows within");
  Row(canvas, scheme, row++, "Click", "Space, Enter", "a click at the focus; Esc hides it");

  // The cycle a click on a pin steps through, with the icons it shows.
  canvas.SetColor(Role(scheme.TextColour));
  canvas.OutTextXY(layout::kHelpPinModesAt.x, layout::kHelpPinModesAt.y, "Pin modes:");
  for (int mode = 0; mode < kPinModeCount; ++mode) {
    const int x = layout::kHelpFirstIconX + mode * layout::kHelpIconPitch;
    const int y = layout::kHelpPinModesAt.y;
    canvas.PutImage(x, y, view.icons.HorizontalIcons[mode]);
    canvas.SetColor(Role(scheme.ForeColour));
    // For mode 0 the icon starts at x 130, so the arrow runs from 130 + 41 + 6 = 177 to 130 + 80 -
    // 6 = 204. The last icon gets none; the sentence below tells of the step back to open.
    if (mode + 1 < kPinModeCount) Arrow(canvas, x + layout::kIconLength + 6, x + layout::kHelpIconPitch - 6, y + 10);
    canvas.SetColor(Role(scheme.TextColour));
    canvas.SetTextStyle(FontId::Small, TextDirection::Horizontal, 5);
    canvas.OutTextXY(x, y + layout::kHelpIconNameDy, kPinModeNames[mode].screen);
    // Back to the table's font, which the sentences after the loop are drawn in.
    canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
  }
  canvas.OutTextXY(layout::kHelpCrossingAt.x, layout::kHelpCrossingAt.y,
                   "A click on a pin steps its mode, then back to open. A click on a crossing");
  canvas.OutTextXY(layout::kHelpDropAt.x, layout::kHelpDropAt.y,
                   "connects its two pins, a second click opens them. A dropped .GDS file loads.");
  const std::string cable = view.cable_line ? view.cable_line() : std::string("Cable: none");
  // FitWidth measures with the current font, so the text style must be set before this call.
  canvas.OutTextXY(layout::kHelpCableAt.x, layout::kHelpCableAt.y,
                   FitWidth(canvas, cable, kScreenWidth - layout::kHelpCableAt.x));

  canvas.OutTextXY(layout::kHelpAnswersAt.x, layout::kHelpAnswersAt.y,
                   "Questions: Y is YES, N or Esc is NO. Notices: Enter, Space or Esc is OK.");

  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  constexpr std::string_view kFooter = "Any key or click goes back.";
  // Centred on x 320, half the screen's width: a text 200 pixels wide starts at 220. The width
  // depends on the style set just above.
  canvas.OutTextXY(320 - canvas.TextWidth(kFooter) / 2, layout::kHelpFooterY, kFooter);
  MouseShow(view.platform, true);
}

void ShowHelp(const ScreenView& view) {
  Canvas& canvas = view.platform.Graphics();
  const Image under = canvas.GetImage(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  // Saved before DrawHelp, whose ClearScreen would otherwise leave the record empty.
  const StatusShown status_under = view.status_shown;
  DrawHelp(view);
  for (;;) {
    if (view.platform.CloseRequested()) break;
    if (view.platform.KeyAvailable()) {
      // The key is taken off the queue and dropped, so it only closes the help and does not also
      // run as a command.
      view.platform.ReadKeyStroke();
      break;
    }
    if (MouseClicked(view.platform, 0)) break;
  }
  MouseShow(view.platform, false);
  canvas.PutImage(0, 0, under);
  // The old status line is back on the screen with the image, so the record must match it again;
  // left empty, StatusIsCurrent would return false.
  view.status_shown = status_under;
  MouseShow(view.platform, true);
}

}  // namespace gds
