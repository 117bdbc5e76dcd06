// Small helpers shared by the screen units; not part of the ui interface.
#pragma once

#include <cstdint>

#include "pc/gfx/canvas.h"
#include "ui/layout.h"

namespace gds {

// A colour role's palette index as the canvas takes it.
uint8_t Role(uint16_t colour);

// Erases a screen rectangle to the background colour: the rectangle becomes
// the viewport, is cleared, and the whole screen is the viewport again.
void EraseRect(Canvas& canvas, const layout::Rect& rect);

}  // namespace gds
