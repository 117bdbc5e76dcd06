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

// Null with `why_not` set when the window has no framebuffer.
std::unique_ptr<FramePresenter> MakeSurfacePresenter(SDL_Window* window, std::string& why_not);
// Null with `why_not` set and `error_code` a graphics result code.
std::unique_ptr<FramePresenter> MakeRendererPresenter(SDL_Window* window, std::string& why_not, int& error_code);

}  // namespace gds
