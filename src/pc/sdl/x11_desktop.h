// What SDL cannot do for us on an X11 desktop: tell whether a window
// manager runs that takes full-screen requests (SDL asks the window manager
// for full screen and, with none there, changes only its own idea of the
// window's size while the X window stays as it was), and wait for the
// server before the window goes. Needs Xlib (libX11), which SDL's X11
// driver loads anyway.
#pragma once

struct SDL_Window;

namespace gds {

// False only for a window on an X server with no window manager that
// announces full-screen support (EWMH _NET_SUPPORTED); true for any other
// video driver.
bool DesktopTakesFullScreen(SDL_Window* window);

// Waits until the X server has done every request sent to it so far. An
// SDL wait that an event ends sends the window a wake-up message on a
// connection of its own; one the server takes only after the window is
// destroyed comes back as an X error, and Xlib's answer to that is to end
// the program. Called before the window is destroyed. Nothing elsewhere.
void SyncWithDisplay(SDL_Window* window);

}  // namespace gds
