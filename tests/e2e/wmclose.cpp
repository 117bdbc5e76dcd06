// SPDX-License-Identifier: GPL-3.0-or-later
// wmclose: asks a window to close the way a window manager does when the
// user clicks its close button: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW. The tests' X server runs no window manager, and xdotool's
// windowkill and windowclose end the client or destroy the window instead of
// asking it.
//   wmclose WINDOW_ID   exit 0 when the request was sent, 1 when the window
//                       does not take such requests, 2 on bad use or when
//                       the display cannot be opened
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wmclose WINDOW_ID\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "wmclose: %s is not a window id\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wmclose: cannot open the display\n");
    return 2;
  }
  const Window window = id;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  // A window manager sends the message only to windows that list it.
  Atom* listed = nullptr;
  int count = 0;
  bool takes_it = false;
  if (XGetWMProtocols(display, window, &listed, &count) != 0) {
    for (int i = 0; i < count; ++i) takes_it = takes_it || listed[i] == delete_window;
    XFree(listed);
  }
  if (!takes_it) {
    std::fprintf(stderr, "wmclose: window 0x%lx does not take WM_DELETE_WINDOW\n", id);
    XCloseDisplay(display);
    return 1;
  }

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
