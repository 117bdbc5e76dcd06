// SPDX-License-Identifier: GPL-3.0-or-later
// The window and how the canvas is shown in it: an SDL window whose
// picture is scaled by the largest whole factor its real size allows,
// centred with black around it, and shown through the window's own
// framebuffer or, where it has none, SDL's renderer (present.h). Our own
// pointer is drawn over the picture, never into the canvas, so screenshots
// and captures never hold it. SDL's types are only declared here; the rest
// of the program never sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/gfx/canvas.h"
#include "pc/platform.h"
#include "pc/sdl/frame.h"
#include "pc/sdl/present.h"
#include "pc/sdl/x11_desktop.h"

struct SDL_Window;

namespace gds {

class SdlWindow {
 public:
  SdlWindow(const Canvas& canvas, const MouseDriver& mouse);
  ~SdlWindow() { Close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Opens video and the window at the scale ChooseScale gives for
  // `scale_setting`, telling `warn` when the setting is not usable; with
  // `renderer_only` it never tries the window surface. Returns kGraphOk or
  // a negative result code, with SDL's reason kept for LastErrorReason.
  int Open(const std::string& scale_setting, bool renderer_only,
           const std::function<void(std::string_view)>& warn);
  void Close();
  bool VideoOpen() const { return video_; }
  bool IsOpen() const { return presenter_ != nullptr; }
  // The result code of the last failure and SDL's words for it.
  int LastErrorCode() const { return last_error_code_; }
  const std::string& LastErrorReason() const { return last_error_reason_; }
  // How the picture is shown, in a few words, for GDS_VERBOSE=1.
  const std::string& PathDescription() const { return path_description_; }

  // True when the picture on screen no longer matches the canvas and the
  // pointer, or the display asked for it again.
  bool NeedsPresent() const;
  void Present();
  // The display lost the picture or the window changed: all of it again.
  void ForcePresent() { force_present_ = true; }
  // At most about one picture per display refresh, vsync or not (a driver
  // may claim vsync and not wait).
  uint64_t NextPresentUs() const;
  uint64_t& UnshownSinceUs() { return unshown_since_us_; }
  // Presents made inside a wait must not block on the display's refresh.
  void SetVsync(bool on);

  // Alt+Enter: full screen, letterboxed at the largest whole factor, and
  // back. On an X server without a window manager the window itself is
  // made to cover the display, as nobody else would.
  void ToggleFullScreen();
  // Ctrl+Plus (+1), Ctrl+Minus (-1), Ctrl+0 (0: the starting scale): the
  // window takes the size of that scale. Nothing in full screen.
  void Zoom(int step);

  // Waits for input as an idle poll does (x11_desktop.h): NotX11 when SDL
  // must wait instead.
  InputWait WaitForInput(int wake_fd, int timeout_ms) const;

  // The canvas pixel under a window pixel; nothing in the margin.
  std::optional<CanvasPoint> ToCanvas(int window_x, int window_y) const;
  // Whether the desktop's pointer is over the picture: our pointer is
  // drawn only there, the system's own in the margins and elsewhere.
  void PointerOverPicture(bool over);

  // The display went away: the window is dropped without a word to SDL,
  // whose goodbye to a lost X display ends in Xlib's exit(1). The process
  // is about to end and takes the rest with it.
  void Forget();

  // The picture's scale while the window is open, else 0.
  int Scale() const;
  uint32_t WindowId() const;
  // What the whole window shows, as 0xRRGGBB: see SdlPlatform.
  bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height);

 private:
  int Fail(int code, std::string reason);
  void DestroyWindow();
  PictureGeometry Geometry() const;
  bool FullScreen() const;
  std::optional<CanvasPoint> DrawnPointer() const;

  const Canvas& canvas_;
  const MouseDriver& mouse_;

  bool video_ = false;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<FramePresenter> presenter_;
  std::string path_description_;
  int start_scale_ = 1;
  int last_error_code_ = 0;
  std::string last_error_reason_;
  // Full screen made by hand, and the window's place before it.
  bool own_full_screen_ = false;
  int windowed_x_ = 0, windowed_y_ = 0, windowed_width_ = 0, windowed_height_ = 0;
  // The pointer after a reset stands in the middle of the picture.
  bool pointer_over_picture_ = true;

  // What the window shows, to know when to show it again.
  FrameTracker frames_;
  bool force_present_ = false;
  bool whole_next_ = false;  // the last present failed
  uint64_t shown_generation_ = 0;
  std::optional<CanvasPoint> shown_pointer_;
  PictureGeometry shown_geometry_;
  uint64_t last_present_us_ = 0;
  uint64_t unshown_since_us_ = 0;  // 0: nothing waits to be shown
  uint64_t frame_interval_us_;
};

}  // namespace gds
