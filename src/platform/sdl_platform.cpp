#include "platform/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/precise_wait.h"

namespace gds {
namespace {

constexpr char kWindowTitle[] = "Vantrel Editor/Prog.";

// An idle poll sleeps at most this long. Every event (a press, a key, the
// close button) ends the sleep at once; this only bounds how long the
// program's loop goes without a turn.
constexpr int kIdleSleepMs = 20;
// Outside waits, back-to-back polls (the hide and show around every drawing
// call) ask the display for news at most this often.
constexpr uint64_t kBusyPumpIntervalUs = 1000;
// Inside a wait the window takes events this often, so the desktop never
// thinks it hung during a 10-second Program and Verify.
constexpr uint64_t kWaitPumpIntervalUs = 4000;
// Work inside a wait is started only with this much time to spare beyond
// its expected cost, so that the wait does not overrun.
constexpr uint64_t kWaitMarginUs = 200;
// A changed canvas that short waits never had room for is shown after this
// long anyway, at the cost of one longer wait: a busy message must appear.
constexpr uint64_t kLongestUnshownUs = 50'000;
// Likewise, events are taken in after this long without, whatever it costs.
constexpr uint64_t kLongestUnpumpedUs = 100'000;

constexpr int kDefaultRefreshHz = 60;
constexpr int kMaxScale = 8;
// Room left for the window's title bar when the default scale is chosen.
constexpr int kDecorationAllowance = 48;

constexpr int kAudioRate = 48000;
constexpr int16_t kToneAmplitude = 6000;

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

// PC scan codes of the keys SDL reports without text.
constexpr uint8_t kScanF1 = 59;
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanShiftF1 = 84, kScanCtrlF1 = 94, kScanAltF1 = 104;
constexpr uint8_t kScanShiftF11 = 135, kScanCtrlF11 = 137, kScanAltF11 = 139;
constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAlt1 = 120;  // Alt+1..Alt+9 are 120..128, Alt+0 129

// Scan codes of the letter keys a..z on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct NavigationKey {
  SDL_Keycode key;
  SDL_Keycode keypad;  // the same key on the keypad with NumLock off
  uint8_t scan;
};
constexpr NavigationKey kNavigationKeys[] = {
    {SDLK_UP, SDLK_KP_8, scan::kUp},         {SDLK_DOWN, SDLK_KP_2, scan::kDown},
    {SDLK_LEFT, SDLK_KP_4, scan::kLeft},     {SDLK_RIGHT, SDLK_KP_6, scan::kRight},
    {SDLK_HOME, SDLK_KP_7, scan::kHome},     {SDLK_END, SDLK_KP_1, scan::kEnd},
    {SDLK_PAGEUP, SDLK_KP_9, scan::kPgUp},   {SDLK_PAGEDOWN, SDLK_KP_3, scan::kPgDn},
    {SDLK_INSERT, SDLK_KP_0, scan::kIns},    {SDLK_DELETE, SDLK_KP_PERIOD, scan::kDel},
};

// One line on a console stream, in one write so that lines written from
// two threads never mix.
void WriteLine(std::string_view text, FILE* to) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

// Writes screenshots on a thread of its own: a PNG takes milliseconds, and a
// PrintScreen pressed during a Program must not stretch its 1 ms waits.
// The picture is copied when the key is pressed, and each shot takes the
// next free name at once, so shots keep their order.
class ScreenshotWriter {
 public:
  ScreenshotWriter() = default;
  ScreenshotWriter(const ScreenshotWriter&) = delete;
  ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;
  ~ScreenshotWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();  // shots already taken are written
  }

  void Take(const Canvas& canvas) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string name;
    for (int n = 1; n < 1'000'000 && name.empty(); ++n) {
      std::string candidate = "gdsedit-" + std::to_string(n) + ".png";
      if (std::find(in_flight_.begin(), in_flight_.end(), candidate) != in_flight_.end()) continue;
      std::error_code error;
      const bool taken = std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
      if (error && error != std::errc::no_such_file_or_directory) break;
      if (!taken) name = std::move(candidate);
    }
    if (name.empty()) {
      lock.unlock();
      WriteLine("The screen could not be saved in the current directory", stderr);
      return;
    }
    in_flight_.push_back(name);
    jobs_.push_back({name, std::vector<uint8_t>(canvas.Pixels(), canvas.Pixels() + kScreenWidth * kScreenHeight)});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    lock.unlock();
    wake_.notify_one();
  }

 private:
  struct Job {
    std::string name;
    std::vector<uint8_t> pixels;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to write
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      const bool written = WritePng(job.name, job.pixels.data(), kScreenWidth, kScreenHeight);
      WriteLine(written ? "Screen saved as " + job.name : "The screen could not be saved as " + job.name, stderr);
      lock.lock();
      in_flight_.erase(std::find(in_flight_.begin(), in_flight_.end(), job.name));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::string> in_flight_;  // names taken, files not yet written
  bool stopping_ = false;
  std::thread thread_;  // started with the first shot
};

PcKeys One(uint8_t code) { return PcKeys{1, {code, 0}}; }
PcKeys Extended(uint8_t scan_code) { return PcKeys{2, {0, scan_code}}; }

bool Printable(SDL_Keycode key) { return key >= 32 && key < 127; }

}  // namespace

// --- keyboard mapping

PcKeys PcKeysForKeyDown(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  const SDL_Keycode key = sdl_keycode;
  const bool shift = (sdl_modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  const bool any_alt = (sdl_modifiers & KMOD_ALT) != 0;
  const bool num_lock = (sdl_modifiers & KMOD_NUM) != 0;
  if ((sdl_modifiers & KMOD_GUI) != 0) return {};  // the desktop's shortcuts

  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return One(13);
    case SDLK_ESCAPE:
      return One(27);
    case SDLK_BACKSPACE:
      return One(8);
    case SDLK_TAB:
      return shift ? Extended(kScanShiftTab) : One(9);
    default:
      break;
  }

  if (key >= SDLK_F1 && key <= SDLK_F12) {
    const bool low = key <= SDLK_F10;
    const int index = low ? key - SDLK_F1 : key - SDLK_F11;
    uint8_t base = low ? kScanF1 : kScanF11;
    if (any_alt) {
      base = low ? kScanAltF1 : kScanAltF11;
    } else if (ctrl) {
      base = low ? kScanCtrlF1 : kScanCtrlF11;
    } else if (shift) {
      base = low ? kScanShiftF1 : kScanShiftF11;
    }
    return Extended(static_cast<uint8_t>(base + index));
  }

  for (const NavigationKey& nav : kNavigationKeys) {
    if (key == nav.key || (key == nav.keypad && !num_lock)) return Extended(nav.scan);
  }

  // Letters and digits with a modifier. Only the left Alt counts as Alt
  // here: the right one is AltGr on many layouts, and its characters come
  // as text.
  const bool left_alt = (sdl_modifiers & KMOD_LALT) != 0;
  const bool right_alt = (sdl_modifiers & KMOD_RALT) != 0;
  if (key >= SDLK_a && key <= SDLK_z) {
    const int letter = key - SDLK_a;
    if (left_alt && !ctrl) return Extended(kLetterScan[letter]);
    if (ctrl && !any_alt) return One(static_cast<uint8_t>(letter + 1));
    return {};
  }
  if (key >= SDLK_0 && key <= SDLK_9 && left_alt && !ctrl && !right_alt) {
    const int digit = key - SDLK_0;
    return Extended(static_cast<uint8_t>(kScanAlt1 + (digit == 0 ? 9 : digit - 1)));
  }
  return {};
}

bool KeyDownReplacesText(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  if (!Printable(sdl_keycode)) return false;
  const bool ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  const bool left_alt = (sdl_modifiers & KMOD_LALT) != 0;
  const bool right_alt = (sdl_modifiers & KMOD_RALT) != 0;
  // Ctrl with AltGr is how some systems report AltGr itself.
  return left_alt || (ctrl && !right_alt);
}

std::vector<uint8_t> PcCodesForText(std::string_view utf8) {
  std::vector<uint8_t> codes;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    uint32_t code_point = 0;
    size_t length = 0;
    if (lead < 0x80) {
      code_point = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1Fu;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0Fu;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      code_point = lead & 0x07u;
      length = 4;
    } else {
      ++i;  // a stray continuation byte or an invalid lead
      continue;
    }
    bool valid = i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        length = k;  // resynchronise on the byte that broke the sequence
        break;
      }
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      i += std::max<size_t>(length, 1);
      if (i > utf8.size()) i = utf8.size();
      continue;
    }
    i += length;
    // Overlong forms decode to a value their length could not need.
    const bool overlong = (length == 2 && code_point < 0x80) || (length == 3 && code_point < 0x800) ||
                          (length == 4 && code_point < 0x10000);
    if (overlong) continue;
    if ((code_point >= 32 && code_point < 127) || (code_point >= 160 && code_point <= 255)) {
      codes.push_back(static_cast<uint8_t>(code_point));
    }
  }
  return codes;
}

int ChooseScale(const char* gds_scale, int usable_width, int usable_height, std::string& warning) {
  warning.clear();
  if (gds_scale != nullptr && *gds_scale != '\0') {
    char* end = nullptr;
    const long value = std::strtol(gds_scale, &end, 10);
    if (*end == '\0' && value >= 1 && value <= kMaxScale) return static_cast<int>(value);
    warning = "GDS_SCALE must be a whole number from 1 to " + std::to_string(kMaxScale) + ", not \"" +
              std::string(gds_scale) + "\": using the default scale";
  }
  const bool double_fits =
      usable_width >= 2 * kScreenWidth && usable_height >= 2 * kScreenHeight + kDecorationAllowance;
  return double_fits ? 2 : 1;
}

// --- the backend

struct SdlPlatform::Impl {
  explicit Impl(SdlPlatform& owner_in) : owner(owner_in) {
    for (int i = 0; i < kPaletteSize; ++i) argb_palette[i] = 0xFF000000u | kVgaPalette[i];
  }

  SdlPlatform& owner;

  // Graphics
  bool video = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Texture* pointer = nullptr;
  int scale = 0;
  bool vsync_wanted = false;  // the renderer was made with vsync
  bool vsync_on = false;
  uint32_t argb_palette[kPaletteSize] = {};
  int last_error_code = 0;
  std::string last_error_reason;

  // What the window shows, to know when to show it again.
  bool texture_valid = false;
  uint64_t texture_generation = 0;
  bool force_present = false;
  bool shown_pointer_visible = false;
  uint16_t shown_pointer_x = 0, shown_pointer_y = 0;
  uint64_t last_present_us = 0;
  uint64_t unshown_since_us = 0;  // 0: nothing waits to be shown
  uint64_t frame_interval_us = 1'000'000 / kDefaultRefreshHz;
  uint64_t present_cost_us = 1000;  // learnt from the presents made in waits
  uint64_t last_pump_us = 0;
  uint64_t pump_cost_us = 200;

  // Keyboard
  bool drop_next_text = false;
  ScreenshotWriter screenshots;

  // Speaker. The frequency is read by SDL's audio thread.
  bool audio_tried = false;
  bool audio_subsystem = false;
  SDL_AudioDeviceID audio_device = 0;
  int audio_rate = kAudioRate;
  std::atomic<uint32_t> tone_hz{0};
  double tone_phase = 0;  // audio thread only

  // --- graphics

  int Fail(int code, bool quit_video) {
    last_error_code = code;
    last_error_reason = SDL_GetError();
    DestroyWindow();
    if (quit_video) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      video = false;
    }
    return code;
  }

  static bool NamedInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  }

  int Open() {
    if (window != nullptr) return kGraphOk;
    // Ctrl+C and a kill from the terminal end the program as they would any
    // other; only the window's close button asks first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // With no display to talk to, asking SDL only makes the Wayland library
    // print its own complaint before our message.
    if (!NamedInEnvironment("SDL_VIDEODRIVER") && !NamedInEnvironment("DISPLAY") &&
        !NamedInEnvironment("WAYLAND_DISPLAY")) {
      last_error_code = kGraphNotDetected;
      last_error_reason = "No available video device";
      return kGraphNotDetected;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      last_error_code = kGraphNotDetected;
      last_error_reason = SDL_GetError();
      return kGraphNotDetected;
    }
    video = true;
    if (!ShowsOnADisplay()) {
      Close();
      last_error_code = kGraphNotDetected;
      last_error_reason = "No available video device";
      return kGraphNotDetected;
    }

    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
    std::string warning;
    scale = ChooseScale(std::getenv("GDS_SCALE"), usable.w, usable.h, warning);
    if (!warning.empty()) owner.ConsoleWriteLine(warning, ConsoleStream::Error);

    window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                              kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return Fail(kGraphNoWindow, true);
    SDL_SetWindowMinimumSize(window, kScreenWidth, kScreenHeight);

    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return Fail(kGraphNoRenderer, true);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    vsync_wanted = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    vsync_on = vsync_wanted;
    // Whole-number scaling, letterboxed; mouse positions come back in
    // canvas pixels whatever the window's size.
    SDL_RenderSetLogicalSize(renderer, kScreenWidth, kScreenHeight);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);

    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                kScreenHeight);
    if (texture == nullptr) return Fail(kGraphNoMemory, true);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    pointer = MakePointerTexture();
    if (pointer == nullptr) return Fail(kGraphNoMemory, true);

    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
      frame_interval_us = 1'000'000 / static_cast<uint64_t>(mode.refresh_rate);
    }

    // Our own pointer replaces the system's over the window.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();

    // Entering graphics starts from a cleared screen and the default state.
    owner.canvas_ = Canvas();
    texture_valid = false;
    force_present = true;
    Present();
    return kGraphOk;
  }

  // Without a display SDL falls back on drivers that draw into memory only:
  // the editor would run where nobody can see it. They are for tests, and
  // serve only when asked for by name.
  static bool ShowsOnADisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    constexpr const char* kMemoryOnly[] = {"offscreen", "dummy", "evdev"};
    bool memory_only = false;
    for (const char* name : kMemoryOnly) memory_only = memory_only || SDL_strcasecmp(driver, name) == 0;
    if (!memory_only) return true;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked != nullptr && SDL_strcasestr(asked, driver) != nullptr;
  }

  SDL_Texture* MakePointerTexture() {
    SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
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

  void DestroyWindow() {
    if (pointer != nullptr) SDL_DestroyTexture(pointer);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    pointer = nullptr;
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    scale = 0;
  }

  void Close() {
    if (!video) return;
    SDL_StopTextInput();
    SDL_ShowCursor(SDL_ENABLE);
    DestroyWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video = false;
  }

  bool NeedsPresent() const {
    if (renderer == nullptr) return false;
    if (force_present || !texture_valid || owner.canvas_.Generation() != texture_generation) return true;
    const MouseDriver& mouse = owner.mouse_;
    if (mouse.PointerVisible() != shown_pointer_visible) return true;
    return mouse.PointerVisible() && (mouse.X() != shown_pointer_x || mouse.Y() != shown_pointer_y);
  }

  void Upload() {
    void* raw = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &raw, &pitch) != 0) return;
    const uint8_t* source = owner.canvas_.Pixels();
    auto* rows = static_cast<uint8_t*>(raw);
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * pitch);
      const uint8_t* from = source + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) row[x] = argb_palette[from[x] & 0x0F];
    }
    SDL_UnlockTexture(texture);
    texture_valid = true;
    texture_generation = owner.canvas_.Generation();
  }

  // Draws the canvas and, over it, the pointer; never the pointer into the
  // canvas, so screenshots and captures never hold it.
  void Present() {
    if (renderer == nullptr) return;
    if (!texture_valid || owner.canvas_.Generation() != texture_generation) Upload();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    const MouseDriver& mouse = owner.mouse_;
    if (mouse.PointerVisible()) {
      const SDL_Rect at{mouse.X(), mouse.Y(), kPointerWidth, kPointerHeight};
      SDL_RenderCopy(renderer, pointer, nullptr, &at);
    }
    SDL_RenderPresent(renderer);
    shown_pointer_visible = mouse.PointerVisible();
    shown_pointer_x = mouse.X();
    shown_pointer_y = mouse.Y();
    force_present = false;
    unshown_since_us = 0;
    last_present_us = MonotonicNowUs();
  }

  // At most about one picture per display refresh, vsync or not (a driver
  // may claim vsync and not wait). With vsync the present itself waits for
  // the refresh, so the pace is a little quicker than the refresh here.
  uint64_t NextPresentUs() const { return last_present_us + frame_interval_us * 3 / 4; }

  // Presents made inside a wait must not block on the display's refresh.
  void SetVsync(bool on) {
    if (!vsync_wanted || vsync_on == on) return;
    if (SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0) vsync_on = on;
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    force_present = true;
  }

  // --- events

  void HandleKeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const auto mods = static_cast<uint16_t>(key.keysym.mod);
    if (sym == SDLK_PRINTSCREEN) {
      if (key.repeat == 0) screenshots.Take(owner.canvas_);
      return;
    }
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mods & KMOD_ALT) != 0) {
      if (key.repeat == 0 && window != nullptr) ToggleFullScreen();
      return;
    }
    const PcKeys keys = PcKeysForKeyDown(sym, mods);
    for (uint8_t i = 0; i < keys.count; ++i) owner.PushKey(keys.codes[i]);
    drop_next_text = KeyDownReplacesText(sym, mods);
  }

  void Handle(const SDL_Event& event) {
    if (event.type != SDL_TEXTINPUT && event.type != SDL_TEXTEDITING) drop_next_text = false;
    MouseDriver& mouse = owner.mouse_;
    switch (event.type) {
      case SDL_QUIT:
        owner.RequestClose();
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            owner.RequestClose();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            force_present = true;
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        texture_valid = false;
        force_present = true;
        break;
      case SDL_MOUSEMOTION:
        mouse.MoveTo(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int button = -1;
        if (event.button.button == SDL_BUTTON_LEFT) button = 0;
        if (event.button.button == SDL_BUTTON_RIGHT) button = 1;
        if (event.button.button == SDL_BUTTON_MIDDLE) button = 2;
        // The press is recorded where it happened.
        mouse.MoveTo(event.button.x, event.button.y);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
          mouse.ButtonDown(button);
        } else {
          mouse.ButtonUp(button);
        }
        break;
      }
      case SDL_KEYDOWN:
        HandleKeyDown(event.key);
        break;
      case SDL_TEXTINPUT:
        if (drop_next_text) {
          drop_next_text = false;
          break;
        }
        for (const uint8_t code : PcCodesForText(event.text.text)) owner.PushKey(code);
        break;
      default:
        break;
    }
  }

  // Handles every event in SDL's queue; `pump` first asks the display for
  // news. Returns whether there were any.
  bool Drain(bool pump) {
    if (pump) {
      SDL_PumpEvents();
      last_pump_us = MonotonicNowUs();
    }
    bool any = false;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      Handle(event);
      any = true;
    }
    return any;
  }

  void BusyPoll() {
    const bool pump = MonotonicNowUs() >= last_pump_us + kBusyPumpIntervalUs;
    Drain(pump);
  }

  void IdlePoll() {
    // Only what is queued already: the wait below asks the display itself.
    const bool any = Drain(false);
    int timeout_ms = kIdleSleepMs;
    bool deferred = false;
    if (NeedsPresent()) {
      const uint64_t now_us = MonotonicNowUs();
      const uint64_t next_us = NextPresentUs();
      if (now_us >= next_us) {
        SetVsync(true);
        Present();
      } else {
        // Shown once the refresh interval has passed, before any longer sleep.
        timeout_ms = static_cast<int>((next_us - now_us + 999) / 1000);
        deferred = true;
      }
    }
    if (any) return;  // the caller has news to look at
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms) == 1) {
      Handle(event);
      Drain(false);
    }
    last_pump_us = MonotonicNowUs();
    if (deferred && NeedsPresent() && MonotonicNowUs() >= NextPresentUs()) Present();
  }

  // A wait of nothing, from a cable that queues its waits instead of
  // sleeping (the USB adapter) between its transfers, at most about 80 ms
  // apart: the window kept alive as in a wait, and otherwise back at once.
  void ZeroWait() {
    const uint64_t now_us = MonotonicNowUs();
    if (now_us >= last_pump_us + kWaitPumpIntervalUs) Drain(true);
    if (NeedsPresent() && now_us >= NextPresentUs()) {
      SetVsync(false);
      Present();
    }
  }

  // The millisecond wait with the window kept alive.
  void WaitUntil(uint64_t deadline_ns) {
    for (;;) {
      const uint64_t now_ns = MonotonicNowNs();
      if (now_ns >= deadline_ns) return;
      const uint64_t now_us = now_ns / 1000;
      const uint64_t remaining_us = (deadline_ns - now_ns) / 1000;

      const uint64_t next_pump_us = last_pump_us + kWaitPumpIntervalUs;
      if (now_us >= next_pump_us) {
        // Without room, waits pass by until one has it; but the window must
        // never go long without taking its events (a cost learnt from one
        // slow pump, a screenshot say, would otherwise stop them for good).
        const bool overdue = now_us >= last_pump_us + kLongestUnpumpedUs;
        if (remaining_us <= pump_cost_us + kWaitMarginUs && !overdue) break;
        Drain(true);
        Learn(pump_cost_us, MonotonicNowUs() - now_us);
        continue;
      }

      if (NeedsPresent()) {
        if (unshown_since_us == 0) unshown_since_us = now_us;
        const bool overdue = now_us >= unshown_since_us + kLongestUnshownUs;
        const bool fits = remaining_us > present_cost_us + kWaitMarginUs;
        if (now_us >= NextPresentUs() && (fits || overdue)) {
          SetVsync(false);
          Present();
          Learn(present_cost_us, MonotonicNowUs() - now_us);
          continue;
        }
      }

      const uint64_t wake_ns = next_pump_us * 1000;
      if (wake_ns >= deadline_ns) break;
      CoarseSleepUntilNs(wake_ns);
    }
    PreciseSleepUntilNs(deadline_ns);
  }

  // A cost estimate that follows increases at once and decreases slowly.
  static void Learn(uint64_t& estimate_us, uint64_t measured_us) {
    estimate_us = measured_us >= estimate_us ? measured_us : (estimate_us * 7 + measured_us) / 8;
  }

  // --- speaker

  // SDL tries ALSA last, and ALSA's library prints a page of errors on
  // stderr when there is no sound card at all. Where neither a sound server
  // nor a sound device exists the speaker stays silent without asking.
  static bool AudioCanWork() {
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver != nullptr && *driver != '\0') return true;
    if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
      const std::filesystem::path dir(runtime);
      if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec)) {
        return true;
      }
    }
    return std::filesystem::exists("/dev/snd", ec);
  }

  void OpenAudio() {
    audio_tried = true;
    if (!AudioCanWork()) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    audio_subsystem = true;
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Impl::FillSquareWave;
    want.userdata = this;
    SDL_AudioSpec have{};
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audio_subsystem = false;
      return;
    }
    audio_rate = have.freq > 0 ? have.freq : kAudioRate;
  }

  void Fill(int16_t* samples, int count) {
    const uint32_t hz = tone_hz.load(std::memory_order_relaxed);
    if (hz == 0) {
      std::fill(samples, samples + count, int16_t{0});
      return;
    }
    const double step = static_cast<double>(hz) / audio_rate;
    for (int i = 0; i < count; ++i) {
      samples[i] = tone_phase < 0.5 ? kToneAmplitude : static_cast<int16_t>(-kToneAmplitude);
      tone_phase += step;
      if (tone_phase >= 1.0) tone_phase -= 1.0;
    }
  }

  // Runs on SDL's audio thread.
  static void FillSquareWave(void* userdata, Uint8* stream, int len) {
    static_cast<Impl*>(userdata)->Fill(reinterpret_cast<int16_t*>(stream), len / static_cast<int>(sizeof(int16_t)));
  }

  void CloseAudio() {
    if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    if (audio_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_subsystem = false;
  }
};

SdlPlatform::SdlPlatform() : impl_(std::make_unique<Impl>(*this)) {}

SdlPlatform::~SdlPlatform() {
  impl_->CloseAudio();
  impl_->Close();
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

int SdlPlatform::OpenGraphics() { return impl_->Open(); }

std::string SdlPlatform::GraphErrorText(int code) {
  std::string text = GraphResultText(code);
  if (code == impl_->last_error_code && !impl_->last_error_reason.empty()) {
    text += " (" + impl_->last_error_reason + ")";
  }
  return text;
}

void SdlPlatform::CloseGraphics() { impl_->Close(); }

void SdlPlatform::ToneOn(uint32_t frequency_hz) {
  if (frequency_hz == 0) {
    ToneOff();
    return;
  }
  if (!impl_->audio_tried) impl_->OpenAudio();
  if (impl_->audio_device == 0) return;
  impl_->tone_hz.store(frequency_hz, std::memory_order_relaxed);
  SDL_PauseAudioDevice(impl_->audio_device, 0);
}

void SdlPlatform::ToneOff() {
  impl_->tone_hz.store(0, std::memory_order_relaxed);
  if (impl_->audio_device != 0) SDL_PauseAudioDevice(impl_->audio_device, 1);
}

void SdlPlatform::ConsoleWriteLine(std::string_view text, ConsoleStream stream) {
  WriteLine(text, stream == ConsoleStream::Error ? stderr : stdout);
}

uint64_t SdlPlatform::NowUs() { return MonotonicNowUs(); }

void SdlPlatform::DelayMs(uint32_t ms) {
  if (ms == 0) {
    if (impl_->video) impl_->ZeroWait();
    return;
  }
  const uint64_t deadline_ns = MonotonicNowNs() + static_cast<uint64_t>(ms) * 1'000'000;
  if (impl_->video) {
    impl_->WaitUntil(deadline_ns);
  } else {
    PreciseSleepUntilNs(deadline_ns);
  }
}

void SdlPlatform::PumpEvents(bool idle) {
  if (!impl_->video) {
    // No window, so nothing can arrive; an idle poll still must not spin.
    if (idle) CoarseSleepUntilNs(MonotonicNowNs() + static_cast<uint64_t>(kIdleSleepMs) * 1'000'000);
    return;
  }
  if (idle) {
    impl_->IdlePoll();
  } else {
    impl_->BusyPoll();
  }
}

int SdlPlatform::Scale() const { return impl_->scale; }

bool SdlPlatform::ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) {
  if (impl_->renderer == nullptr) return false;
  float scale_x = 1, scale_y = 1;
  SDL_RenderGetScale(impl_->renderer, &scale_x, &scale_y);
  width = static_cast<int>(kScreenWidth * scale_x);
  height = static_cast<int>(kScreenHeight * scale_y);
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // No rectangle: the whole letterboxed area, in output pixels.
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0) {
    return false;
  }
  for (uint32_t& pixel : rgb) pixel &= 0xFFFFFFu;
  return true;
}

uint32_t SdlPlatform::WindowId() const {
  return impl_->window != nullptr ? SDL_GetWindowID(impl_->window) : 0;
}

bool SdlPlatform::SpeakerOpen() const { return impl_->audio_device != 0; }

bool SdlPlatform::PresentNow(bool vsync) {
  if (impl_->renderer == nullptr) return false;
  impl_->SetVsync(vsync);
  impl_->Present();
  return true;
}

std::unique_ptr<Platform> MakeSdlPlatform() { return std::make_unique<SdlPlatform>(); }

}  // namespace gds
