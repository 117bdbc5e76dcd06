// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the screen units; not part of the ui interface.
#pragma once

#include <cstdint>
#include <string>

#include "pc/gfx/canvas.h"
#include "ui/layout.h"

namespace gds {

// A colour role's palette index as the canvas takes it.
uint8_t Role(uint16_t colour);

// A text cut short with "..." to fit `max_width` pixels in the current
// text style. The cable's description comes from the cable backend and may
// name several devices: better cut than run off the screen.
std::string FitWidth(const Canvas& canvas, const std::string& text, int max_width);

// Erases a screen rectangle to the background colour: the rectangle becomes
// the viewport, is cleared, and the whole screen is the viewport again.
void EraseRect(Canvas& canvas, const layout::Rect& rect);

}  // namespace gds
