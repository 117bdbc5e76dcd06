// What SDL cannot tell us about an X11 desktop: whether a window manager
// runs that takes full-screen requests. SDL asks the window manager for
// full screen and, with none there, changes only its own idea of the
// window's size while the X window stays as it was. Needs Xlib (libX11),
// which SDL's X11 driver loads anyway.
#pragma once

struct SDL_Window;

namespace gds {

// False only for a window on an X server with no window manager that
// announces full-screen support (EWMH _NET_SUPPORTED); true for any other
// video driver.
bool DesktopTakesFullScreen(SDL_Window* window);

}  // namespace gds
