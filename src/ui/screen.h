// SPDX-License-Identifier: GPL-3.0-or-later
// The ui layer: the fixed screen and everything on it, drawn on the pc
// layer's canvas from one layout module (layout.h) that the hit tests use
// too: the panels here, the matrix view, the pin icons and the message-bar
// dialogs. It draws from a small view (view.h) and includes only the pc,
// core and os layers.
//
// This header: title block, status line, ID and device panel, the button
// bar (which the dialogs borrow as their message bar), and the two clearing
// operations. Each operation hides the pointer while it draws. The names of
// the UI's operations (DrawControlPanel, ShowNotice, ...) are the system's
// own.
#pragma once

#include <string_view>

#include "ui/view.h"

namespace gds {

void DrawTitle(const ScreenView& view);
// The title block's cable line alone, erased and drawn again: after the
// cable was changed while the program runs.
void DrawCableLine(const ScreenView& view);
void DrawStatus(const ScreenView& view);
// True when the status line shows the design's Changed as it is now.
bool StatusIsCurrent(const ScreenView& view);
void DrawControlPanel(const ScreenView& view);
void ClearMessageBar(const ScreenView& view);
void ClearScreen(const ScreenView& view);
// The whole screen drawn again from the design: cleared, then the title
// block, the grid with its labels and the control panel. The pin icons and
// crossing markers are left to the event loop's next pass (DrawMatrix).
void RedrawScreen(const ScreenView& view);

}  // namespace gds
