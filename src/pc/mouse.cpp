// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/mouse.h"

namespace gds {
namespace {

// Turns mouse operations into register calls on the platform's driver: the function number goes in
// ax, arguments in bx, cx and dx, and the answers come back in the same registers. A call can also
// deliver input, or throw once an end was requested.
MouseRegisters Call(Platform& platform, uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  MouseRegisters regs{function, bx, cx, dx};
  platform.MouseDriverCall(regs);
  return regs;
}

}  // namespace

bool MouseReset(Platform& platform) { return Call(platform, 0).ax == 0xFFFF; }

void MouseShow(Platform& platform, bool visible) { Call(platform, visible ? 1 : 2); }

void MouseState(Platform& platform, uint16_t& buttons, uint16_t& x, uint16_t& y) {
  const MouseRegisters regs = Call(platform, 3);
  buttons = regs.bx;
  x = regs.cx;
  y = regs.dx;
}

uint16_t MouseX(Platform& platform) { return Call(platform, 3).cx; }

uint16_t MouseY(Platform& platform) { return Call(platform, 3).dx; }

void MouseXRange(Platform& platform, uint16_t minimum, uint16_t maximum) { Call(platform, 7, 0, minimum, maximum); }

void MouseYRange(Platform& platform, uint16_t minimum, uint16_t maximum) { Call(platform, 8, 0, minimum, maximum); }

void MousePressInfo(Platform& platform, uint16_t button, uint16_t& count, uint16_t& x, uint16_t& y) {
  const MouseRegisters regs = Call(platform, 5, button);
  count = regs.bx;
  x = regs.cx;
  y = regs.dx;
}

// The query clears that button's count, so three presses before it give true once, then false
// until the next press.
bool MouseClicked(Platform& platform, uint16_t button) { return Call(platform, 5, button).bx > 0; }

}  // namespace gds
