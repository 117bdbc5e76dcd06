#include "pc/sdl/window.h"

#include <SDL.h>

#include <cstdlib>

#include "os/precise_wait.h"

namespace gds {
namespace {

constexpr char kWindowTitle[] = "Vantrel Editor/Prog.";
constexpr int kDefaultRefreshHz = 60;
constexpr int kMaxScale = 8;
// Room left for the window's title bar when the default scale is chosen.
constexpr int kDecorationAllowance = 48;

// Our pointer: an arrow, white with a black outline, its tip the hot spot.
constexpr int kPointerWidth = 11;
constexpr int kPointerHeight = 16;
constexpr const char* kPointerShape[kPointerHeight] = {
    "B          ",  //
    "BB         ",  //
    "BWB        ",  //
    "BWWB       ",  //
    "BWWWB      ",  //
    "BWWWWB     ",  //
    "BWWWWWB    ",  //
    "BWWWWWWB   ",  //
    "BWWWWWWWB  ",  //
    "BWWWWWWWWB ",  //
    "BWWWBBBBBBB",  //
    "BWWB BWWB  ",  //
    "BWB   BWWB ",  //
    "BB    BWWB ",  //
    "B      BWWB",  //
    "        BB ",  //
};

bool NamedInEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without a display SDL falls back on drivers that draw into memory only:
// the editor would run where nobody can see it. They are for tests, and
// serve only when asked for by name.
bool ShowsOnADisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  constexpr const char* kMemoryOnly[] = {"offscreen", "dummy", "evdev"};
  bool memory_only = false;
  for (const char* name : kMemoryOnly) memory_only = memory_only || SDL_strcasecmp(driver, name) == 0;
  if (!memory_only) return true;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked != nullptr && SDL_strcasestr(asked, driver) != nullptr;
}

}  // namespace

ScaleChoice ChooseScale(const char* gds_scale, int usable_width, int usable_height) {
  ScaleChoice choice;
  if (gds_scale != nullptr && *gds_scale != '\0') {
    char* end = nullptr;
    const long value = std::strtol(gds_scale, &end, 10);
    if (*end == '\0' && value >= 1 && value <= kMaxScale) return ScaleChoice{static_cast<int>(value), {}};
    choice.warning = "GDS_SCALE must be a whole number from 1 to " + std::to_string(kMaxScale) + ", not \"" +
              std::string(gds_scale) + "\": using the default scale";
  }
  const bool double_fits =
      usable_width >= 2 * kScreenWidth && usable_height >= 2 * kScreenHeight + kDecorationAllowance;
  choice.scale = double_fits ? 2 : 1;
  return choice;
}

SdlWindow::SdlWindow(const Canvas& canvas, const MouseDriver& mouse)
    : canvas_(canvas), mouse_(mouse), frame_interval_us_(1'000'000 / kDefaultRefreshHz) {
  for (int i = 0; i < kPaletteSize; ++i) argb_palette_[i] = 0xFF000000u | kVgaPalette[i];
}

int SdlWindow::Fail(int code, bool quit_video) {
  last_error_code_ = code;
  last_error_reason_ = SDL_GetError();
  DestroyWindow();
  if (quit_video) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }
  return code;
}

int SdlWindow::Open(const std::string& scale_setting, const std::function<void(std::string_view)>& warn) {
  if (window_ != nullptr) return kGraphOk;
  // Ctrl+C and a kill from the terminal end the program as they would any
  // other; only the window's close button asks first.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // With no display to talk to, asking SDL only makes the Wayland library
  // print its own complaint before our message.
  if (!NamedInEnvironment("SDL_VIDEODRIVER") && !NamedInEnvironment("DISPLAY") &&
      !NamedInEnvironment("WAYLAND_DISPLAY")) {
    last_error_code_ = kGraphNotDetected;
    last_error_reason_ = "No available video device";
    return kGraphNotDetected;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    last_error_code_ = kGraphNotDetected;
    last_error_reason_ = SDL_GetError();
    return kGraphNotDetected;
  }
  video_ = true;
  if (!ShowsOnADisplay()) {
    Close();
    last_error_code_ = kGraphNotDetected;
    last_error_reason_ = "No available video device";
    return kGraphNotDetected;
  }

  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  const ScaleChoice choice = ChooseScale(scale_setting.c_str(), usable.w, usable.h);
  scale_ = choice.scale;
  if (!choice.warning.empty() && warn) warn(choice.warning);

  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale_,
                             kScreenHeight * scale_, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) return Fail(kGraphNoWindow, true);
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);

  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) return Fail(kGraphNoRenderer, true);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  vsync_wanted_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  vsync_on_ = vsync_wanted_;
  // Whole-number scaling, letterboxed; mouse positions come back in
  // canvas pixels whatever the window's size.
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);

  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  if (texture_ == nullptr) return Fail(kGraphNoMemory, true);
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  pointer_ = MakePointerTexture();
  if (pointer_ == nullptr) return Fail(kGraphNoMemory, true);

  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    frame_interval_us_ = 1'000'000 / static_cast<uint64_t>(mode.refresh_rate);
  }

  // Our own pointer replaces the system's over the window.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return kGraphOk;
}

SDL_Texture* SdlWindow::MakePointerTexture() {
  SDL_Texture* made = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        kPointerWidth, kPointerHeight);
  if (made == nullptr) return nullptr;
  uint32_t pixels[kPointerWidth * kPointerHeight] = {};
  for (int y = 0; y < kPointerHeight; ++y) {
    for (int x = 0; x < kPointerWidth; ++x) {
      const char c = kPointerShape[y][x];
      pixels[y * kPointerWidth + x] = c == 'B' ? 0xFF000000u : c == 'W' ? 0xFFFFFFFFu : 0u;
    }
  }
  SDL_UpdateTexture(made, nullptr, pixels, kPointerWidth * static_cast<int>(sizeof(uint32_t)));
  SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(made, SDL_ScaleModeNearest);
  return made;
}

void SdlWindow::DestroyWindow() {
  if (pointer_ != nullptr) SDL_DestroyTexture(pointer_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  pointer_ = nullptr;
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  scale_ = 0;
}

void SdlWindow::Close() {
  if (!video_) return;
  SDL_StopTextInput();
  SDL_ShowCursor(SDL_ENABLE);
  DestroyWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_ = false;
}

void SdlWindow::Forget() {
  video_ = false;
  pointer_ = nullptr;
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  scale_ = 0;
}

void SdlWindow::ShowAfresh() {
  texture_valid_ = false;
  force_present_ = true;
  Present();
}

void SdlWindow::InvalidateTexture() {
  texture_valid_ = false;
  force_present_ = true;
}

bool SdlWindow::NeedsPresent() const {
  if (renderer_ == nullptr) return false;
  if (force_present_ || !texture_valid_ || canvas_.Generation() != texture_generation_) return true;
  if (mouse_.PointerVisible() != shown_pointer_visible_) return true;
  return mouse_.PointerVisible() && (mouse_.X() != shown_pointer_x_ || mouse_.Y() != shown_pointer_y_);
}

void SdlWindow::Upload() {
  void* raw = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &raw, &pitch) != 0) return;
  const uint8_t* source = canvas_.Pixels();
  auto* rows = static_cast<uint8_t*>(raw);
  for (int y = 0; y < kScreenHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* from = source + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) row[x] = argb_palette_[from[x] & 0x0F];
  }
  SDL_UnlockTexture(texture_);
  texture_valid_ = true;
  texture_generation_ = canvas_.Generation();
}

void SdlWindow::Present() {
  if (renderer_ == nullptr) return;
  if (!texture_valid_ || canvas_.Generation() != texture_generation_) Upload();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  if (mouse_.PointerVisible()) {
    const SDL_Rect at{mouse_.X(), mouse_.Y(), kPointerWidth, kPointerHeight};
    SDL_RenderCopy(renderer_, pointer_, nullptr, &at);
  }
  SDL_RenderPresent(renderer_);
  shown_pointer_visible_ = mouse_.PointerVisible();
  shown_pointer_x_ = mouse_.X();
  shown_pointer_y_ = mouse_.Y();
  force_present_ = false;
  unshown_since_us_ = 0;
  last_present_us_ = MonotonicNowUs();
}

// With vsync the present itself waits for the refresh, so the pace is a
// little quicker than the refresh here.
uint64_t SdlWindow::NextPresentUs() const { return last_present_us_ + frame_interval_us_ * 3 / 4; }

void SdlWindow::SetVsync(bool on) {
  if (!vsync_wanted_ || vsync_on_ == on) return;
  if (SDL_RenderSetVSync(renderer_, on ? 1 : 0) == 0) vsync_on_ = on;
}

void SdlWindow::ToggleFullScreen() {
  if (window_ == nullptr) return;
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  force_present_ = true;
}

uint32_t SdlWindow::WindowId() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

bool SdlWindow::ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) {
  if (renderer_ == nullptr) return false;
  float scale_x = 1, scale_y = 1;
  SDL_RenderGetScale(renderer_, &scale_x, &scale_y);
  width = static_cast<int>(kScreenWidth * scale_x);
  height = static_cast<int>(kScreenHeight * scale_y);
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // No rectangle: the whole letterboxed area, in output pixels.
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0) {
    return false;
  }
  for (uint32_t& pixel : rgb) pixel &= 0xFFFFFFu;
  return true;
}

}  // namespace gds
