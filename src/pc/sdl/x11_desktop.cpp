// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/x11_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

namespace gds {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
Display* X11DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}
#endif

}  // namespace

InputWait WaitForInput(SDL_Window* window, int wake_fd, int timeout_ms) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = X11DisplayOf(window);
  if (display == nullptr) return InputWait::NotX11;
  // Sends what is buffered, and reads what has come: Xlib may hold events
  // already read that the connection would not show.
  if (XPending(display) > 0) return InputWait::Ready;
  pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int ready = poll(watched, wake_fd >= 0 ? 2 : 1, timeout_ms);
  // Readable, woken, or interrupted by a signal: the caller looks.
  return ready == 0 ? InputWait::TimedOut : InputWait::Ready;
#else
  (void)window;
  (void)wake_fd;
  (void)timeout_ms;
  return InputWait::NotX11;
#endif
}

bool DesktopTakesFullScreen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = X11DisplayOf(window);
  if (display == nullptr) return true;
  // Only the root window is asked: it always exists, so no X error can
  // arrive (SDL's error handler would end the program on one).
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  const Atom full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  if (supported == None || full_screen == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool takes_it = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !takes_it; ++i) takes_it = atoms[i] == full_screen;
  }
  if (data != nullptr) XFree(data);
  return takes_it;
#else
  (void)window;
  return true;
#endif
}

}  // namespace gds
