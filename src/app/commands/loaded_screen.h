// SPDX-License-Identifier: GPL-3.0-or-later
// What Load File shows once a design is in: the screen drawn afresh for it
// and the notice. Shared with the command-line tool, which draws the same
// screen on the headless platform to write it as a picture.
#pragma once

#include "ui/view.h"

namespace gds {

// Clears the screen, draws the title, the grid and the view's design, then
// shows "File loaded OK." and waits for its OK, after which the control
// panel is drawn again.
void ShowLoadedDesign(const ScreenView& view);

}  // namespace gds
