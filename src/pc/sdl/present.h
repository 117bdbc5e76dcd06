// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways the window puts a frame on the display.
//
// The window surface (SDL_GetWindowSurface): our own whole-number scaling
// into the window's framebuffer and only the changed rectangles sent
// (XShm on X11). No OpenGL, so no Mesa in the process: a few MiB and a
// quick start. The renderer (SDL_CreateRenderer): one streaming texture
// drawn scaled, as where the window has no framebuffer (native Wayland);
// on a machine without a GPU that is Mesa's software OpenGL.
//
// Both draw the same pixels: the frame at the picture's place, black
// around it. SDL's types are only declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/sdl/frame.h"

struct SDL_Window;

namespace gds {

class FramePresenter {
 public:
  virtual ~FramePresenter() = default;

  // Shows `frame` (640x480 palette indices) at `geometry`. `changed` holds
  // what differs from the frame shown before; `everything` asks for the
  // whole window, margins included (first picture, resized, exposed).
  // False when nothing could be shown.
  virtual bool Show(const uint8_t* frame, const PictureGeometry& geometry, const std::vector<CanvasRect>& changed,
                    bool everything) = 0;
  // Presents made inside a wait must not block on the display's refresh.
  virtual void SetVsync(bool on) = 0;
  // What the whole window shows, as 0xRRGGBB.
  virtual bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) = 0;
  // For the one line GDS_VERBOSE=1 prints.
  virtual std::string Describe() const = 0;
};

// A presenter made, or why not. The failures are told apart by the
// graphics result code the window's Open returns (pc/platform.h).
struct PresenterResult {
  std::unique_ptr<FramePresenter> presenter;  // null when not made
  int graph_code = 0;  // kGraphOk, else kGraphNoRenderer or kGraphNoMemory
  std::string reason;  // SDL's message when not made
  bool ok() const { return presenter != nullptr; }
};

// Not made when the window has no framebuffer.
PresenterResult MakeSurfacePresenter(SDL_Window* window);
PresenterResult MakeRendererPresenter(SDL_Window* window);

}  // namespace gds
