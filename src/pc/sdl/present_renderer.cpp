// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer path, for windows without a framebuffer of their own
// (native Wayland) or when GDS_PRESENT=renderer asks for it: the frame in
// one streaming texture, updated where it changed, drawn at the picture's
// place with nearest-neighbour scaling, black around it. The renderer's
// picture is drawn whole at every present.
#include <SDL.h>

#include "pc/platform.h"
#include "pc/sdl/present.h"

namespace gds {
namespace {

// Keeps the frame as true-colour pixels in a texture and lets SDL scale that texture onto the
// window. MakeRendererPresenter builds the object and calls Init, and hands it out only if Init
// succeeded, so the other methods can rely on renderer_ and texture_ being set. Show first brings
// the texture up to date through Upload, then redraws the window from it. The texture keeps its
// pixels between calls, which is why uploading only the changed rectangles is enough.
class RendererPresenter final : public FramePresenter {
 public:
  explicit RendererPresenter(SDL_Window* window) : window_(window) {
    // The top byte is alpha, set to opaque; the rest is the palette's 0xRRGGBB, matching the
    // texture's ARGB8888 format.
    for (int i = 0; i < kPaletteSize; ++i) argb_palette_[i] = 0xFF000000u | kVgaPalette[i];
  }
  // The texture goes first because destroying a renderer also frees its textures. Either pointer
  // is null if Init stopped early.
  ~RendererPresenter() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }
  // A copy would destroy the same SDL objects a second time.
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  // Returns a graphics result code and fills `why_not` only on failure. Whatever was made before a
  // failure is left to the destructor.
  int Init(std::string& why_not) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      why_not = SDL_GetError();
      return kGraphNoRenderer;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    name_ = info.name != nullptr ? info.name : "?";
    // Taken from what the renderer reports, not from what was asked for; without vsync here,
    // SetVsync does nothing.
    vsync_wanted_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    vsync_on_ = vsync_wanted_;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                 kScreenHeight);
    if (texture_ == nullptr) {
      why_not = SDL_GetError();
      return kGraphNoMemory;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return kGraphOk;
  }

  bool Show(const uint8_t* frame, const PictureGeometry& geometry, const std::vector<CanvasRect>& changed,
            bool everything) override {
    if (everything) {
      Upload(frame, CanvasRect{0, 0, kScreenWidth, kScreenHeight});
    } else {
      for (const CanvasRect& rect : changed) Upload(frame, rect);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The back buffer's contents are not defined after a present, so the whole window is cleared
    // and drawn again even for a small change.
    SDL_RenderClear(renderer_);
    const SDL_Rect at{geometry.x, geometry.y, kScreenWidth * geometry.scale, kScreenHeight * geometry.scale};
    SDL_RenderCopy(renderer_, texture_, nullptr, &at);
    SDL_RenderPresent(renderer_);
    return true;
  }

  void SetVsync(bool on) override {
    if (!vsync_wanted_ || vsync_on_ == on) return;
    // The state is recorded only on success, so a refused change is tried again at the next call.
    if (SDL_RenderSetVSync(renderer_, on ? 1 : 0) == 0) vsync_on_ = on;
  }

  bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) override {
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                             width * static_cast<int>(sizeof(uint32_t))) != 0) {
      return false;
    }
    // Drops the alpha byte to leave 0xRRGGBB.
    for (uint32_t& pixel : rgb) pixel &= 0xFFFFFFu;
    return true;
  }

  std::string Describe() const override { return "SDL's " + name_ + " renderer"; }

 private:
  void Upload(const uint8_t* frame, const CanvasRect& rect) {
    const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
    void* raw = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &area, &raw, &pitch) != 0) return;
    auto* rows = static_cast<uint8_t*>(raw);
    for (int y = 0; y < rect.height; ++y) {
      // The pitch is in bytes and may exceed the rectangle's width times 4, so rows are stepped in
      // bytes before the cast.
      auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * pitch);
      const uint8_t* from = frame + static_cast<ptrdiff_t>(rect.y + y) * kScreenWidth + rect.x;
      // A locked streaming texture is write-only and may not hold its old pixels, so every pixel
      // of the rectangle is written.
      for (int x = 0; x < rect.width; ++x) row[x] = argb_palette_[from[x] & 0x0F];
    }
    SDL_UnlockTexture(texture_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::string name_;
  bool vsync_wanted_ = false;  // the renderer was made with vsync
  bool vsync_on_ = false;
  uint32_t argb_palette_[kPaletteSize] = {};
};

}  // namespace

PresenterResult MakeRendererPresenter(SDL_Window* window) {
  auto presenter = std::make_unique<RendererPresenter>(window);
  PresenterResult made;
  made.graph_code = presenter->Init(made.reason);
  // On failure the half-made presenter is destroyed on return, and the caller gets the code and
  // the reason.
  if (made.graph_code == kGraphOk) made.presenter = std::move(presenter);
  return made;
}

}  // namespace gds
