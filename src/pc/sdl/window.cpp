// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "os/precise_wait.h"

namespace gds {
namespace {

constexpr int kDefaultRefreshHz = 60;

// Not a setting of ours (those are the GDS_ variables, read once in
// app/settings): whether the desktop names a display at all, from the same
// variables SDL itself reads.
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

SDL_Rect UsableBounds(int display) {
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  return usable;
}

}  // namespace

SdlWindow::SdlWindow(const Canvas& canvas, const MouseDriver& mouse)
    : canvas_(canvas), mouse_(mouse), frame_interval_us_(1'000'000 / kDefaultRefreshHz) {}

int SdlWindow::Fail(int code, std::string reason) {
  last_error_code_ = code;
  last_error_reason_ = std::move(reason);
  DestroyWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_ = false;
  return code;
}

int SdlWindow::Open(const std::string& scale_setting, bool renderer_only,
                    const std::function<void(std::string_view)>& warn) {
  if (window_ != nullptr) return kGraphOk;
  // Ctrl+C and a kill from the terminal end the program as they would any
  // other; only the window's close button asks first.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // An editor waiting for a click keeps nobody's screen awake.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_DEFAULT);
  // A window surface of plain memory, not one SDL makes from a renderer
  // (which would be OpenGL, and on a machine without a GPU Mesa's software
  // OpenGL). At default priority, so that SDL_FRAMEBUFFER_ACCELERATION in
  // the environment still decides.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
  if (!ShowsOnADisplay()) return Fail(kGraphNotDetected, "No available video device");

  const SDL_Rect usable = UsableBounds(0);
  const ScaleChoice choice = ChooseScale(scale_setting.c_str(), usable.w, usable.h);
  start_scale_ = choice.scale;
  if (!choice.warning.empty() && warn) warn(choice.warning);

  window_ = SDL_CreateWindow(std::string(kProgramTitle).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * start_scale_,
                             kScreenHeight * start_scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return Fail(kGraphNoWindow, SDL_GetError());
  // Hidden until the picture's path is settled: a GL renderer replaces the
  // native window it is given, and the desktop (or a script waiting for the
  // window) would see one window appear, vanish and another take its place.
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);

  std::string no_surface;
  if (!renderer_only) {
    PresenterResult surface = MakeSurfacePresenter(window_);
    presenter_ = std::move(surface.presenter);
    no_surface = surface.reason;
  }
  if (presenter_ == nullptr) {
    PresenterResult renderer = MakeRendererPresenter(window_);
    if (!renderer.ok()) return Fail(renderer.graph_code, renderer.reason);
    presenter_ = std::move(renderer.presenter);
  }
  path_description_ = presenter_->Describe();
  if (renderer_only) {
    path_description_ += " (GDS_PRESENT=renderer)";
  } else if (!no_surface.empty()) {
    path_description_ += " (the window has no surface: " + no_surface + ")";
  }

  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    frame_interval_us_ = 1'000'000 / static_cast<uint64_t>(mode.refresh_rate);
  }

  SDL_ShowWindow(window_);

  // Our own pointer replaces the system's over the picture.
  SDL_ShowCursor(SDL_DISABLE);
  pointer_over_picture_ = true;
  SDL_StartTextInput();
  return kGraphOk;
}

void SdlWindow::DestroyWindow() {
  presenter_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  own_full_screen_ = false;
  path_description_.clear();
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
  // Its renderer's textures would be given back to SDL: let it go as it is.
  static_cast<void>(presenter_.release());
  window_ = nullptr;
}

PictureGeometry SdlWindow::Geometry() const {
  int width = kScreenWidth, height = kScreenHeight;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &width, &height);
  return PictureGeometry::ForWindow(width, height);
}

std::optional<CanvasPoint> SdlWindow::DrawnPointer() const {
  if (!mouse_.PointerVisible() || !pointer_over_picture_) return std::nullopt;
  return CanvasPoint{mouse_.X(), mouse_.Y()};
}

bool SdlWindow::NeedsPresent() const {
  if (presenter_ == nullptr) return false;
  return force_present_ || canvas_.Generation() != shown_generation_ || DrawnPointer() != shown_pointer_ ||
         Geometry() != shown_geometry_;
}

void SdlWindow::Present() {
  if (presenter_ == nullptr) return;
  const PictureGeometry geometry = Geometry();
  // A new size moves the picture: the margins are drawn afresh too.
  const bool everything = force_present_ || whole_next_ || geometry != shown_geometry_;
  const std::optional<CanvasPoint> pointer = DrawnPointer();
  const std::vector<CanvasRect>& changed = frames_.Compose(canvas_.Pixels(), pointer, everything);
  const bool shown = presenter_->Show(frames_.Frame(), geometry, changed, everything);
  // What could not be shown is shown whole with the next change; trying
  // again at once would only spin.
  frames_.MarkShown();
  force_present_ = false;
  whole_next_ = !shown;
  shown_geometry_ = geometry;
  shown_generation_ = canvas_.Generation();
  shown_pointer_ = pointer;
  unshown_since_us_ = 0;
  last_present_us_ = MonotonicNowUs();
}

// With vsync the present itself waits for the refresh, so the pace is a
// little quicker than the refresh here.
uint64_t SdlWindow::NextPresentUs() const { return last_present_us_ + frame_interval_us_ * 3 / 4; }

void SdlWindow::SetVsync(bool on) {
  if (presenter_ != nullptr) presenter_->SetVsync(on);
}

bool SdlWindow::FullScreen() const {
  return own_full_screen_ || (window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0);
}

void SdlWindow::ToggleFullScreen() {
  if (window_ == nullptr) return;
  force_present_ = true;
  if (own_full_screen_) {
    own_full_screen_ = false;
    SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
    return;
  }
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
    SDL_SetWindowFullscreen(window_, 0);
    // Where nobody restores the window's size (SDL keeps the full-screen
    // one in some drivers), it is given back here.
    SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    return;
  }
  SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
  SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
  if (DesktopTakesFullScreen(window_)) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // No window manager: the window is made to cover its display.
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0) return;
  own_full_screen_ = true;
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
}

void SdlWindow::Zoom(int step) {
  if (window_ == nullptr || FullScreen()) return;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  const SDL_Rect usable = UsableBounds(display);
  const int current = Geometry().scale;
  int wanted = start_scale_;
  if (step > 0) wanted = std::min(current + 1, std::max(current, LargestScaleThatFits(usable.w, usable.h)));
  if (step < 0) wanted = std::max(1, current - 1);
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(window_);
  // The window grows or shrinks about its middle, kept on the desktop.
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &width, &height);
  const int new_width = kScreenWidth * wanted, new_height = kScreenHeight * wanted;
  x = std::clamp(x + (width - new_width) / 2, usable.x, std::max(usable.x, usable.x + usable.w - new_width));
  y = std::clamp(y + (height - new_height) / 2, usable.y, std::max(usable.y, usable.y + usable.h - new_height));
  SDL_SetWindowSize(window_, new_width, new_height);
  SDL_SetWindowPosition(window_, x, y);
  force_present_ = true;
}

InputWait SdlWindow::WaitForInput(int wake_fd, int timeout_ms) const {
  return window_ != nullptr ? gds::WaitForInput(window_, wake_fd, timeout_ms) : InputWait::NotX11;
}

std::optional<CanvasPoint> SdlWindow::ToCanvas(int window_x, int window_y) const {
  if (window_ == nullptr) return std::nullopt;
  return Geometry().ToCanvas(window_x, window_y);
}

void SdlWindow::PointerOverPicture(bool over) {
  if (over == pointer_over_picture_) return;
  pointer_over_picture_ = over;
  if (video_) SDL_ShowCursor(over ? SDL_DISABLE : SDL_ENABLE);
}

int SdlWindow::Scale() const { return window_ != nullptr ? Geometry().scale : 0; }

uint32_t SdlWindow::WindowId() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

bool SdlWindow::ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) {
  return presenter_ != nullptr && presenter_->ReadShownPixels(rgb, width, height);
}

}  // namespace gds
