// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the button bar that work on the design and the screen
// alone: Clear, Edit ID, Pin/Label, Device and Quit; and undo and redo,
// which the keyboard reaches.
#pragma once

#include "app/context.h"

namespace gds {

void ClearCommand(AppContext& ctx);
void EditIdCommand(AppContext& ctx);
void PinLabelCommand(AppContext& ctx);
void DeviceCommand(AppContext& ctx);
// Asks first; a YES sets ctx.quit. Also what the window's close button runs.
void QuitCommand(AppContext& ctx);

// The design with the file it belongs to, as the history keeps it.
DesignState CurrentState(const AppContext& ctx);
// One step back or forward in the history, the screen drawn again as it
// was then; nothing happens at either end.
void UndoCommand(AppContext& ctx);
void RedoCommand(AppContext& ctx);

}  // namespace gds
