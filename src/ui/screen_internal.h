// Small helpers shared by the screen units; not part of the ui interface.
#pragma once

#include <cstdint>

#include "platform/canvas.h"

namespace gds {

// A colour role's palette index as the canvas takes it.
uint8_t Role(uint16_t colour);

// Erases a screen rectangle to the background colour: the rectangle becomes
// the viewport, is cleared, and the whole screen is the viewport again.
void EraseRect(Canvas& canvas, int x1, int y1, int x2, int y2);

}  // namespace gds
