// SPDX-License-Identifier: GPL-3.0-or-later
// What SDL cannot do for us on an X11 desktop: tell whether a window
// manager runs that takes full-screen requests (SDL asks the window manager
// for full screen and, with none there, changes only its own idea of the
// window's size while the X window stays as it was), and wait for input
// without messages to itself. Needs Xlib (libX11), which SDL's X11 driver
// loads anyway.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace gds {

// False only for a window on an X server with no window manager that
// announces full-screen support (EWMH _NET_SUPPORTED); true for any other
// video driver.
bool DesktopTakesFullScreen(SDL_Window* window);

enum class InputWait : uint8_t { NotX11, Ready, TimedOut };
// Waits until the window's X connection has something to read, `wake_fd`
// can be read, a signal comes, or `timeout_ms` passes (-1: no limit);
// SDL_PumpEvents then takes in what came. SDL's own wait does the same but
// ends each wait that an event ends by sending the window a message on a
// connection of its own; one the server takes only after the window is
// destroyed comes back as an X error, and Xlib's answer to that is to end
// the program. NotX11 for any other video driver: wait in SDL there.
InputWait WaitForInput(SDL_Window* window, int wake_fd, int timeout_ms);

}  // namespace gds
