// SPDX-License-Identifier: GPL-3.0-or-later
// Thin layer over the mouse driver: each operation is one driver call. The
// operation names are the system's own.
#pragma once

#include <cstdint>

#include "pc/platform.h"

namespace gds {

bool MouseReset(Platform& platform);
void MouseShow(Platform& platform, bool visible);
void MouseState(Platform& platform, uint16_t& buttons, uint16_t& x, uint16_t& y);
uint16_t MouseX(Platform& platform);
uint16_t MouseY(Platform& platform);
void MouseXRange(Platform& platform, uint16_t minimum, uint16_t maximum);
void MouseYRange(Platform& platform, uint16_t minimum, uint16_t maximum);
void MousePressInfo(Platform& platform, uint16_t button, uint16_t& count, uint16_t& x, uint16_t& y);
bool MouseClicked(Platform& platform, uint16_t button);

}  // namespace gds
