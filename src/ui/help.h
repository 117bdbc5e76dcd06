// SPDX-License-Identifier: GPL-3.0-or-later
// The help screen (F1): the commands with their buttons and keys, the
// pin-mode cycle drawn with the program's own icons, and the cable in use,
// in the style of the rest of the screen. It covers the whole screen and
// puts back exactly what was there once a key or a click ends it.
#pragma once

#include "ui/view.h"

namespace gds {

// Draws the help screen, with the pointer hidden while it draws.
void DrawHelp(const ScreenView& view);

// DrawHelp, then waits for a key or a left-button click and restores the
// screen as it was. A press of the window's close button ends the wait too
// and is left for the caller.
void ShowHelp(const ScreenView& view);

}  // namespace gds
