// The window and how the canvas is shown in it: an SDL window scaled by a
// whole factor, one streaming texture the canvas is uploaded to when it
// changed, and our own pointer drawn over it (never into the canvas, so
// screenshots and captures never hold it). SDL's types are only declared
// here; the rest of the program never sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/gfx/canvas.h"
#include "pc/platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace gds {

struct ScaleChoice {
  int scale = 1;
  std::string warning;  // set when a setting was given but is not usable
};
// The window's scale: `gds_scale` (the GDS_SCALE setting) when it is a whole
// number from 1 to 8, otherwise the largest factor up to 2 that fits the
// usable desktop area.
ScaleChoice ChooseScale(const char* gds_scale, int usable_width, int usable_height);

class SdlWindow {
 public:
  SdlWindow(const Canvas& canvas, const MouseDriver& mouse);
  ~SdlWindow() { Close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Opens video and the window at the scale ChooseScale gives for
  // `scale_setting`, telling `warn` when the setting is not usable. Returns
  // kGraphOk or a negative result code, with SDL's reason kept for
  // LastErrorReason.
  int Open(const std::string& scale_setting, const std::function<void(std::string_view)>& warn);
  void Close();
  bool VideoOpen() const { return video_; }
  bool HasRenderer() const { return renderer_ != nullptr; }
  // The result code of the last failure and SDL's words for it.
  int LastErrorCode() const { return last_error_code_; }
  const std::string& LastErrorReason() const { return last_error_reason_; }

  // Shows the canvas whatever was shown before (the first picture, and
  // after the display lost what it showed).
  void ShowAfresh();
  // True when the picture on screen no longer matches the canvas and the
  // pointer, or the display asked for it again.
  bool NeedsPresent() const;
  void Present();
  // The display asked for the picture again (exposed, resized, restored).
  void ForcePresent() { force_present_ = true; }
  // The renderer lost its texture's contents.
  void InvalidateTexture();
  // At most about one picture per display refresh, vsync or not (a driver
  // may claim vsync and not wait).
  uint64_t NextPresentUs() const;
  uint64_t& UnshownSinceUs() { return unshown_since_us_; }
  // Presents made inside a wait must not block on the display's refresh.
  void SetVsync(bool on);
  void ToggleFullScreen();

  // The display went away: the window is dropped without a word to SDL,
  // whose goodbye to a lost X display ends in Xlib's exit(1). The process
  // is about to end and takes the rest with it.
  void Forget();

  int Scale() const { return scale_; }
  uint32_t WindowId() const;
  // What the renderer last drew, as 0xRRGGBB: see SdlPlatform.
  bool ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height);

 private:
  int Fail(int code, bool quit_video);
  void DestroyWindow();
  void Upload();
  SDL_Texture* MakePointerTexture();

  const Canvas& canvas_;
  const MouseDriver& mouse_;

  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* pointer_ = nullptr;
  int scale_ = 0;
  bool vsync_wanted_ = false;  // the renderer was made with vsync
  bool vsync_on_ = false;
  uint32_t argb_palette_[kPaletteSize] = {};
  int last_error_code_ = 0;
  std::string last_error_reason_;

  // What the window shows, to know when to show it again.
  bool texture_valid_ = false;
  uint64_t texture_generation_ = 0;
  bool force_present_ = false;
  bool shown_pointer_visible_ = false;
  uint16_t shown_pointer_x_ = 0, shown_pointer_y_ = 0;
  uint64_t last_present_us_ = 0;
  uint64_t unshown_since_us_ = 0;  // 0: nothing waits to be shown
  uint64_t frame_interval_us_;
};

}  // namespace gds
