// SPDX-License-Identifier: GPL-3.0-or-later
// wincheck: checks what the program's window itself shows on the X server,
// for the real-window tests (the screenshots of PrintScreen hold only the
// canvas).
//   wincheck WINDOW SHOT.png WIDTH HEIGHT SCALE LEFT TOP [--save OUT.png]
// The window must be WIDTH x HEIGHT and show SHOT (a PrintScreen of the same
// moment) SCALE times larger with its top-left corner at (LEFT, TOP),
// black everywhere else, and our pointer over the picture where the X
// pointer is, but only while that is over the picture. Exit 0 when it
// does, 1 otherwise (saying where it first differs), 2 on bad use. With
// --save, the window's picture is written as a PNG either way.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/gfx/canvas.h"
#include "pc/sdl/frame.h"

namespace {

// Where the editor confines the mouse driver's pointer at start-up.
constexpr int kPointerMaxX = 630, kPointerMaxY = 465;

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || parsed < 0 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: wincheck WINDOW SHOT.png WIDTH HEIGHT SCALE LEFT TOP [--save OUT.png]\n");
  return 2;
}

int PaletteIndexOf(uint32_t rgb) {
  for (int i = 0; i < gds::kPaletteSize; ++i) {
    if (gds::kVgaPalette[i] == rgb) return i;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 10) return Usage();
  char* end = nullptr;
  const unsigned long window_id = std::strtoul(argv[1], &end, 0);
  int width = 0, height = 0, scale = 0, left = 0, top = 0;
  if (end == argv[1] || *end != '\0' || window_id == 0 || !ParseInt(argv[3], width) || !ParseInt(argv[4], height) ||
      !ParseInt(argv[5], scale) || !ParseInt(argv[6], left) || !ParseInt(argv[7], top) || scale < 1) {
    return Usage();
  }
  const char* save = nullptr;
  if (argc == 10) {
    if (std::strcmp(argv[8], "--save") != 0) return Usage();
    save = argv[9];
  }
  std::vector<uint8_t> frame;
  int shot_width = 0, shot_height = 0;
  if (!gds::ReadPng(argv[2], frame, shot_width, shot_height) || shot_width != gds::kScreenWidth ||
      shot_height != gds::kScreenHeight) {
    std::fprintf(stderr, "wincheck: %s is no 640x480 screenshot\n", argv[2]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wincheck: cannot open the display\n");
    return 2;
  }
  const Window window = static_cast<Window>(window_id);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    std::fprintf(stderr, "wincheck: no window 0x%lx\n", window_id);
    return 2;
  }

  // The pointer, where the X server has it.
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, pointer_x = -1, pointer_y = -1;
  unsigned int buttons = 0;
  XQueryPointer(display, window, &root, &child, &root_x, &root_y, &pointer_x, &pointer_y, &buttons);
  const int canvas_x = pointer_x - left < 0 ? -1 : (pointer_x - left) / scale;
  const int canvas_y = pointer_y - top < 0 ? -1 : (pointer_y - top) / scale;
  const bool pointer_over = canvas_x >= 0 && canvas_y >= 0 && canvas_x < gds::kScreenWidth &&
                            canvas_y < gds::kScreenHeight && pointer_x < attributes.width &&
                            pointer_y < attributes.height;
  if (pointer_over) {
    gds::StampPointer(frame.data(), std::min(canvas_x, kPointerMaxX), std::min(canvas_y, kPointerMaxY));
  }

  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "wincheck: the window's picture could not be read\n");
    return 2;
  }
  std::vector<uint8_t> shown(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height), 0);
  long differing = 0;
  std::string first;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const uint32_t rgb = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      const int index = PaletteIndexOf(rgb);
      shown[static_cast<size_t>(y) * static_cast<size_t>(attributes.width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::max(index, 0));
      const int cx = x - left < 0 ? -1 : (x - left) / scale;
      const int cy = y - top < 0 ? -1 : (y - top) / scale;
      const bool on_picture = cx >= 0 && cy >= 0 && cx < gds::kScreenWidth && cy < gds::kScreenHeight;
      const int expected =
          on_picture ? frame[static_cast<size_t>(cy) * gds::kScreenWidth + static_cast<size_t>(cx)] & 0x0F : 0;
      if (index == expected) continue;
      if (++differing == 1) {
        char text[200];
        std::snprintf(text, sizeof text, "window pixel (%d, %d) is #%06x, not colour %d%s", x, y, rgb, expected,
                      on_picture ? "" : " (margin)");
        first = text;
      }
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  if (save != nullptr && !gds::WritePng(save, shown.data(), attributes.width, attributes.height)) {
    std::fprintf(stderr, "wincheck: %s could not be written\n", save);
  }

  if (attributes.width != width || attributes.height != height) {
    std::printf("the window is %dx%d, not %dx%d\n", attributes.width, attributes.height, width, height);
    return 1;
  }
  if (differing > 0) {
    std::printf("%ld pixels differ from the screenshot at scale %d from (%d, %d)%s; the first: %s\n", differing,
                scale, left, top, pointer_over ? " with the pointer" : "", first.c_str());
    return 1;
  }
  return 0;
}
