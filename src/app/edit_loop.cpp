// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/buttons.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_commands.h"
#include "app/startup.h"
#include "os/text.h"
#include "pc/mouse.h"
#include "ui/focus.h"
#include "ui/help.h"
#include "ui/layout.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"
#include "ui/shortcuts.h"

namespace gds {
namespace {

struct LoopInput {
  enum class Kind : uint8_t { Click, Close, Drop, Key, Focus, Cable } kind = Kind::Click;
  const Shortcut* shortcut = nullptr;  // Key
  std::string path;                    // Drop; Cable: the cable's name
  FocusKey focus_key = FocusKey::None;  // Focus
};

// A press left over from before (made while a line editor or a device
// command ran) must not answer a question the user has not seen yet: a
// stray YES would drop unsaved changes.
void DropLeftoverPress(AppContext& ctx) { ctx.platform.DiscardPresses(); }

// Waits for a left-button press, a shortcut key, a key of the keyboard's
// focus, the window's close button or a dropped file. Every other key typed
// meanwhile is thrown away, as the main screen always threw keys away; so
// are Space, Enter and Esc while no focus is shown.
LoopInput WaitForInput(AppContext& ctx) {
  for (;;) {
    if (ctx.platform.CloseRequested()) {
      DropLeftoverPress(ctx);
      ctx.platform.TakeCloseRequest();
      return {LoopInput::Kind::Close};
    }
    if (ctx.platform.CableRequestPending()) {
      return {LoopInput::Kind::Cable, nullptr, ctx.platform.TakeCableRequest().value_or("")};
    }
    if (ctx.platform.DropPending()) {
      DropLeftoverPress(ctx);
      return {LoopInput::Kind::Drop, nullptr, ctx.platform.TakeDroppedFile().value_or("")};
    }
    while (ctx.platform.KeyAvailable()) {
      const KeyStroke key = ctx.platform.ReadKeyStroke();
      if (const Shortcut* shortcut = ShortcutFor(key)) {
        if (shortcut->command == KeyCommand::Button || shortcut->command == KeyCommand::Help) {
          DropLeftoverPress(ctx);
        }
        return {LoopInput::Kind::Key, shortcut};
      }
      const FocusKey focus_key = FocusKeyOf(key);
      if (focus_key == FocusKey::None) continue;
      if (!ctx.focus.shown && (focus_key == FocusKey::Click || focus_key == FocusKey::Hide)) continue;
      // A click by key stands for a click: a press left over from before
      // must not then answer the question it may open.
      if (focus_key == FocusKey::Click) DropLeftoverPress(ctx);
      return {LoopInput::Kind::Focus, nullptr, {}, focus_key};
    }
    if (MouseClicked(ctx.platform, 0)) return {LoopInput::Kind::Click};
  }
}

// The pin, crossing or button at (x, y), as the loop has always tested
// them. Returns the button whose command ran, if any.
std::optional<layout::Button> ClickAt(AppContext& ctx, int n, int x, int y) {
  // The regions do not overlap, and their bounds are strict: one click
  // acts at most once, and frame lines and gaps do nothing.
  if (const auto icon = layout::PinIconAt(x, y, n)) CyclePinMode(ctx.design, icon->side, icon->pin);
  if (const auto crossing = layout::CrossingAt(x, y, n)) ToggleCell(ctx.design, crossing->row, crossing->column);
  const std::optional<layout::Button> button = layout::ButtonAt(x, y);
  if (button) RunButton(ctx, *button);
  return button;
}

}  // namespace

std::string WindowTitle(const std::string& design_file, bool changed) {
  // As the messages show a name: a window title must be UTF-8 (a name that
  // is not would be refused, and the title would go on naming the file
  // before), and a control character in a name must not reach the desktop.
  const std::string name = ShownSafely(std::filesystem::path(design_file).filename().string());
  std::string title = name;
  if (changed) title += title.empty() ? "*" : " *";
  if (!title.empty()) title += " - ";
  return title + std::string(kProgramTitle);
}

void EditLoop(AppContext& ctx) {
  ctx.quit = false;
  while (!ctx.quit) {
    // The design draws nothing when it changes: an edit's first change, or
    // a command that changed Changed and drew no control panel after,
    // shows on the status line here, once, before the icons and markers.
    if (!StatusIsCurrent(ctx.view)) DrawStatus(ctx.view);
    DrawMatrix(ctx.view);
    ctx.platform.SetTitle(WindowTitle(ctx.design_file, ctx.design.Changed));
    ctx.platform.SetActivity({ctx.design.Changed, ScreenOwner::Editor, ctx.focus.shown});
    const int n = ActiveSize(ctx.design);

    // The focus frame is on the screen only while the loop waits: every
    // command and edit finds the screen as it would without it.
    FitFocus(ctx.focus, n);
    if (ctx.focus.shown) ToggleFocusFrame(ctx.view, ctx.focus, n);
    LoopInput input = WaitForInput(ctx);
    if (ctx.focus.shown) ToggleFocusFrame(ctx.view, ctx.focus, n);
    const DesignState before = CurrentState(ctx);
    std::optional<layout::Button> ran;
    // Keys typed while a dialog or a command had the screen were its own:
    // the next wait must not take them for shortcuts. An edit, an undo or
    // a redo waits for nothing, so the keys typed after it still count.
    bool dialogs_ran = input.kind != LoopInput::Kind::Click;
    switch (input.kind) {
      case LoopInput::Kind::Close:
        QuitCommand(ctx);
        break;
      case LoopInput::Kind::Drop:
        LoadDroppedFile(ctx, input.path);
        break;
      case LoopInput::Kind::Cable:
        // The design and everything about it stay; only the cable line
        // of the title block tells the change.
        if (ctx.change_cable && ctx.change_cable(input.path)) DrawCableLine(ctx.view);
        continue;
      case LoopInput::Kind::Click:
        ctx.focus.shown = false;  // the mouse is in use again
        // Where the pointer is now, not where the button went down.
        ran = ClickAt(ctx, n, MouseX(ctx.platform), MouseY(ctx.platform));
        dialogs_ran = ran.has_value();
        break;
      case LoopInput::Kind::Focus:
        if (input.focus_key == FocusKey::Click) {
          const layout::Point at = FocusClickPoint(ctx.focus, n);
          ran = ClickAt(ctx, n, at.x, at.y);
          dialogs_ran = ran.has_value();
        } else {
          MoveFocus(ctx.focus, input.focus_key, n);
          continue;  // the focus is no change to the design
        }
        break;
      case LoopInput::Kind::Key:
        switch (input.shortcut->command) {
          case KeyCommand::Button:
            ran = input.shortcut->button;
            RunButton(ctx, *ran);
            break;
          case KeyCommand::Undo:
            UndoCommand(ctx);
            continue;  // a step in the history is no new change
          case KeyCommand::Redo:
            RedoCommand(ctx);
            continue;
          case KeyCommand::Help:
            ShowHelp(ctx.view);
            break;
        }
        break;
    }
    if (dialogs_ran) ctx.platform.DiscardKeys();
    // A save changes what its file holds, not the design: no step to undo.
    if (ran == layout::Button::SaveFile) {
      if (!ctx.design.Changed) ctx.history.MarkSaved(CurrentState(ctx));
    } else {
      ctx.history.Record(before, CurrentState(ctx));
    }
  }
}

}  // namespace gds
