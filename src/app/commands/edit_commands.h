// The commands of the button bar that work on the design and the screen
// alone: Clear, Edit ID, Pin/Label, Device and Quit.
#pragma once

#include "app/context.h"

namespace gds {

void ClearCommand(AppContext& ctx);
void EditIdCommand(AppContext& ctx);
void PinLabelCommand(AppContext& ctx);
void DeviceCommand(AppContext& ctx);
// Asks first; a YES sets ctx.quit. Also what the window's close button runs.
void QuitCommand(AppContext& ctx);

}  // namespace gds
