// SPDX-License-Identifier: GPL-3.0-or-later
// The window-surface path: the frame scaled by our own nearest-neighbour
// code into SDL's window framebuffer, in whatever pixel format the display
// has, and only the changed rectangles sent on. SDL makes the framebuffer
// with shared memory on X11 (as long as SDL_HINT_FRAMEBUFFER_ACCELERATION
// says no renderer: see SdlWindow::Open); some drivers have none at all.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "pc/platform.h"
#include "pc/sdl/present.h"

namespace gds {
namespace {

// One pixel of a framebuffer of 1 to 4 bytes per pixel, laid out as SDL
// lays them out.
void StorePixel(uint8_t* to, Uint32 value, int bpp) {
  switch (bpp) {
    case 1:
      *to = static_cast<uint8_t>(value);
      break;
    case 2: {
      // Narrowed first so that the copy takes the low 16 bits on either byte order; memcpy also
      // makes no demand on alignment.
      const auto narrow = static_cast<uint16_t>(value);
      std::memcpy(to, &narrow, 2);
      break;
    }
    case 3:
      for (int i = 0; i < 3; ++i) {
        // Three bytes have no integer type to copy, so the machine's byte order is followed by
        // hand: 0x112233 is stored as 33 22 11 on little-endian and 11 22 33 on big-endian.
        const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (2 - i);
        to[i] = static_cast<uint8_t>(value >> shift);
      }
      break;
    default:
      std::memcpy(to, &value, 4);
      break;
  }
}

// The inverse of StorePixel, and its byte order must stay the same. The value is still in the
// framebuffer's format; SDL_GetRGB turns it into colours.
Uint32 LoadPixel(const uint8_t* from, int bpp) {
  switch (bpp) {
    case 1:
      return *from;
    case 2: {
      uint16_t narrow = 0;
      std::memcpy(&narrow, from, 2);
      return narrow;
    }
    case 3: {
      Uint32 value = 0;
      for (int i = 0; i < 3; ++i) {
        const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (2 - i);
        value |= Uint32{from[i]} << shift;
      }
      return value;
    }
    default: {
      Uint32 value = 0;
      std::memcpy(&value, from, 4);
      return value;
    }
  }
}

// Draws straight into the framebuffer SDL owns, so there is nothing to free here. It remembers
// which framebuffer it last drew to, and in what size and format, to know when partial updates can
// no longer build on the old contents.
class SurfacePresenter final : public FramePresenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  bool Show(const uint8_t* frame, const PictureGeometry& geometry, const std::vector<CanvasRect>& changed,
            bool everything) override {
    // Asked for at every call, because a resize makes the earlier pointer invalid.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    // A resized window gets a new framebuffer, its contents undefined.
    const bool fresh = surface != surface_ || surface->w != width_ || surface->h != height_ ||
                       surface->format->format != format_;
    // The size and format are compared as well as the pointer, since a new surface can land at the
    // old one's address.
    if (fresh) {
      surface_ = surface;
      width_ = surface->w;
      height_ = surface->h;
      format_ = surface->format->format;
      // The palette is converted once per framebuffer, so drawing only copies finished pixel
      // values.
      for (int i = 0; i < kPaletteSize; ++i) {
        const uint32_t rgb = kVgaPalette[i];
        palette_[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                                 static_cast<Uint8>(rgb));
      }
    }
    rects_.clear();
    if (fresh || everything) {
      SDL_FillRect(surface, nullptr, palette_[0]);
      // This one rectangle covers margins and picture alike, so the result of Draw is not needed
      // on the full path.
      rects_.push_back(SDL_Rect{0, 0, width_, height_});
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (fresh || everything) {
      Draw(surface, frame, geometry, CanvasRect{0, 0, kScreenWidth, kScreenHeight});
    } else {
      for (const CanvasRect& rect : changed) {
        if (const SDL_Rect drawn = Draw(surface, frame, geometry, rect); drawn.w > 0) rects_.push_back(drawn);
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // No change falls inside the window: nothing has to be sent, and that counts as success.
    if (rects_.empty()) return true;
    return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) == 0;
  }

  void SetVsync(bool) override {}  // the framebuffer has none

  bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // A framebuffer that Show has not drawn to does not hold what the window shows.
    if (surface == nullptr || surface != surface_) return false;
    width = surface->w;
    height = surface->h;
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const int bpp = surface->format->BytesPerPixel;
    for (int y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
      for (int x = 0; x < width; ++x) {
        const Uint32 pixel = LoadPixel(row + x * bpp, bpp);
        Uint8 r = 0, g = 0, b = 0;
        // SDL widens narrow formats to 8 bits a channel, so on a 16-bit display the result can
        // differ slightly from the palette's own values.
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
            (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return true;
  }

  std::string Describe() const override {
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // Without a surface the format of the last Show is named, or the unknown format if there was
    // none.
    const Uint32 format = surface != nullptr ? surface->format->format : format_;
    return std::string("the window surface (") + SDL_GetPixelFormatName(format) + ")";
  }

 private:
  // Draws one canvas rectangle at the picture's scale; returns the window
  // pixels it covered, clipped to the window (empty when off it).
  SDL_Rect Draw(SDL_Surface* surface, const uint8_t* frame, const PictureGeometry& g, const CanvasRect& r) {
    const int s = g.scale;
    // Canvas units become window pixels, clipped to the window. With scale 2 and the picture at x
    // = 100, a rectangle at x = 10 of width 5 covers window columns 120 up to, not including, 130.
    const int x0 = std::max(0, g.x + r.x * s);
    const int y0 = std::max(0, g.y + r.y * s);
    const int x1 = std::min(surface->w, g.x + (r.x + r.width) * s);
    const int y1 = std::min(surface->h, g.y + (r.y + r.height) * s);
    if (x0 >= x1 || y0 >= y1) return SDL_Rect{0, 0, 0, 0};
    const int count = x1 - x0;
    row_.resize(static_cast<size_t>(count));
    const int bpp = surface->format->BytesPerPixel;
    int row_for = -1;  // the canvas row that row_ holds
    for (int wy = y0; wy < y1; ++wy) {
      // At scale 3 with the picture at y = 10, window rows 10, 11 and 12 all give canvas row 0,
      // and row 13 gives 1. Each canvas row is therefore converted once and copied for its
      // repeats.
      const int cy = (wy - g.y) / s;
      if (cy != row_for) {
        const uint8_t* from = frame + static_cast<ptrdiff_t>(cy) * kScreenWidth;
        // Columns are counted from the picture's left edge, not from x0, so a rectangle clipped in
        // the middle of a scaled pixel still lines up.
        for (int i = 0; i < count; ++i) row_[static_cast<size_t>(i)] = palette_[from[(x0 + i - g.x) / s] & 0x0F];
        row_for = cy;
      }
      auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(wy) * surface->pitch +
                 static_cast<ptrdiff_t>(x0) * bpp;
      // row_ already has the memory layout of a 4-byte format, so the whole row is copied at once.
      if (bpp == 4) {
        std::memcpy(to, row_.data(), static_cast<size_t>(count) * 4);
      } else {
        for (int i = 0; i < count; ++i) StorePixel(to + i * bpp, row_[static_cast<size_t>(i)], bpp);
      }
    }
    return SDL_Rect{x0, y0, count, y1 - y0};
  }

  SDL_Window* window_;
  // Kept only for comparison and not dereferenced, since SDL may have freed it.
  SDL_Surface* surface_ = nullptr;
  int width_ = 0, height_ = 0;
  Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
  Uint32 palette_[kPaletteSize] = {};
  // Members rather than locals, so their memory is reused from one present to the next.
  std::vector<Uint32> row_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace

PresenterResult MakeSurfacePresenter(SDL_Window* window) {
  PresenterResult made;
  // Asking for the surface is the test itself: SDL returns null where the window cannot have a
  // framebuffer.
  if (SDL_GetWindowSurface(window) == nullptr) {
    made.graph_code = kGraphNoRenderer;
    made.reason = SDL_GetError();
    return made;
  }
  made.presenter = std::make_unique<SurfacePresenter>(window);
  return made;
}

}  // namespace gds
