// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/edit_commands.h"

#include "core/design.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace gds {

void ClearCommand(AppContext& ctx) {
  if (!AskYesNo(ctx.view, "Clear Device ?")) return;
  ClearDesign(ctx.design);
  ctx.design_file.clear();  // the cleared design is no longer that file's
  ClearMessageBar(ctx.view);
  DrawControlPanel(ctx.view);  // shows the cleared ID
}

void EditIdCommand(AppContext& ctx) { EditId(ctx.view, ctx.design); }

void PinLabelCommand(AppContext& ctx) {
  ToggleLabelMode(ctx.design);
  RedrawScreen(ctx.view);
}

void DeviceCommand(AppContext& ctx) {
  if (!AskYesNo(ctx.view, "Changing device size will clear data, continue ?")) return;
  CycleDeviceType(ctx.design);
  ClearDesign(ctx.design);
  ctx.design_file.clear();
  RedrawScreen(ctx.view);
}

void QuitCommand(AppContext& ctx) {
  const char* question = ctx.design.Changed ? "Data has changed. QUIT anyway ?" : "QUIT Program ?";
  if (AskYesNo(ctx.view, question)) ctx.quit = true;
  // Pressing the close button again while this question is up asks nothing
  // new: the user has just answered it.
  ctx.platform.TakeCloseRequest();
}

DesignState CurrentState(const AppContext& ctx) { return DesignState{ctx.design, ctx.design_file}; }

namespace {

void StepHistory(AppContext& ctx, bool (UndoHistory::*step)(DesignState&)) {
  DesignState state = CurrentState(ctx);
  if (!(ctx.history.*step)(state)) return;
  ctx.design = state.design;
  ctx.design_file = std::move(state.file);
  // The whole screen, from the design as it now is.
  RedrawScreen(ctx.view);
}

}  // namespace

void UndoCommand(AppContext& ctx) { StepHistory(ctx, &UndoHistory::Undo); }

void RedoCommand(AppContext& ctx) { StepHistory(ctx, &UndoHistory::Redo); }

}  // namespace gds
