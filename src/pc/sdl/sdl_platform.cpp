// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/sdl_platform.h"

#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>

#include "os/precise_wait.h"
#include "pc/sdl/events.h"
#include "pc/sdl/pacing.h"
#include "pc/sdl/screenshot_writer.h"
#include "pc/sdl/speaker.h"
#include "pc/sdl/window.h"

// Last: Xlib's macros (Status, None, Bool, ...) must not meet our headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace gds {
namespace {

// Without a window an idle poll has nothing to wait for, and must not spin.
constexpr uint64_t kNoWindowIdleSleepNs = 20'000'000;

// Xlib's own answer to a lost connection is to end the process: exit(1)
// from its I/O error handler, and again from the display's exit handler.
// Both are replaced by hooks that return, so that the program can unwind
// and keep the user's work; Xlib then fails every further call on that
// display instead. The first hook is process-wide and keeps no state; the
// second belongs to our display and carries the platform to tell.
int ReturnFromIoError(Display*) { return 0; }
void OnDisplayLost(Display*, void* platform) { static_cast<SdlPlatform*>(platform)->DisplayLost(); }

void WatchDisplay(uint32_t window_id, SdlPlatform& platform) {
  SDL_Window* window = SDL_GetWindowFromID(window_id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(ReturnFromIoError);
  XSetIOErrorExitHandler(info.info.x11.display, OnDisplayLost, &platform);
}

}  // namespace

struct SdlPlatform::Parts {
  Parts(const Canvas& canvas, MouseDriver& mouse, KeyboardSink sink, int wake_fd)
      : window(canvas, mouse), events(window, mouse, canvas, std::move(sink)), pacing(window, events, wake_fd) {}

  SdlWindow window;
  SdlEvents events;
  SdlPacing pacing;
  SdlSpeaker speaker;
};

SdlPlatform::SdlPlatform(SdlOptions options)
    : options_(std::move(options)),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      parts_(std::make_unique<Parts>(canvas_, mouse_,
                                     KeyboardSink{[this](uint8_t code, uint8_t mods) { PushKey(code, mods); },
                                                  [this](uint8_t scan_code, uint8_t mods) {
                                                    PushExtendedKey(scan_code, mods);
                                                  },
                                                  [this] { RequestClose(); },
                                                  [this](std::string path) { DropFile(std::move(path)); }},
                                     wake_fd_)) {}

SdlPlatform::~SdlPlatform() {
  SetWakeable(false);
  parts_->speaker.Close();
  parts_->window.Close();
  if (!display_lost_ && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void SdlPlatform::DisplayLost() {
  SetWakeable(false);
  display_lost_ = true;
  parts_->window.Forget();
  RequestEnd(EndCause::DisplayLost);
}

int SdlPlatform::OpenGraphics() {
  if (parts_->window.IsOpen()) return kGraphOk;
  const int code = parts_->window.Open(options_.scale, options_.renderer, [this](std::string_view warning) {
    ConsoleWriteLine(warning, ConsoleStream::Error);
  });
  if (code != kGraphOk) return code;
  SetWakeable(true);
  if (options_.verbose) {
    ConsoleWriteLine("Window: the picture is shown through " + parts_->window.PathDescription() + " on " +
                         SDL_GetCurrentVideoDriver() + ", scale " + std::to_string(parts_->window.Scale()),
                     ConsoleStream::Error);
  }
  // Entering graphics starts from a cleared screen and the default state.
  // It is shown by the first idle poll, at once, with whatever start-up
  // has drawn by then.
  canvas_ = Canvas();
  WatchDisplay(parts_->window.WindowId(), *this);
  if (!Title().empty()) ShowTitle(Title());
  parts_->window.ForcePresent();
  return kGraphOk;
}

void SdlPlatform::ShowTitle(const std::string& title) {
  SDL_Window* window = SDL_GetWindowFromID(parts_->window.WindowId());
  if (window != nullptr) SDL_SetWindowTitle(window, title.c_str());
}

std::string SdlPlatform::GraphErrorText(int code) {
  std::string text = GraphResultText(code);
  const SdlWindow& window = parts_->window;
  if (code == window.LastErrorCode() && !window.LastErrorReason().empty()) {
    text += " (" + window.LastErrorReason() + ")";
  }
  return text;
}

void SdlPlatform::CloseGraphics() {
  SetWakeable(false);
  parts_->window.Close();
}

void SdlPlatform::ToneOn(uint32_t frequency_hz) { parts_->speaker.ToneOn(frequency_hz); }

void SdlPlatform::ToneOff() { parts_->speaker.ToneOff(); }

void SdlPlatform::WriteConsoleLine(std::string_view text, ConsoleStream stream) {
  gds::WriteConsoleLine(text, stream == ConsoleStream::Error ? stderr : stdout);
}

uint64_t SdlPlatform::NowUs() { return MonotonicNowUs(); }

void SdlPlatform::Wake() {
  // SDL's queue takes events from any thread, but not while video is being
  // shut down on the main thread: the lock keeps the two apart. The event
  // ends SDL's own wait; on X11 the idle poll waits itself and watches the
  // eventfd. Without a window idle polls do not block.
  const std::lock_guard<std::mutex> lock(wake_mutex_);
  if (!wakeable_) return;
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }
}

void SdlPlatform::SetWakeable(bool wakeable) {
  const std::lock_guard<std::mutex> lock(wake_mutex_);
  wakeable_ = wakeable;
}

void SdlPlatform::DelayMs(uint32_t ms) {
  ThrowIfEndRequested();
  static_cast<void>(WaitMs(ms));
}

bool SdlPlatform::WaitMs(uint32_t ms) {
  if (ms == 0) {
    if (parts_->window.VideoOpen()) parts_->pacing.ZeroWait();
    return EndPending();
  }
  const uint64_t deadline_ns = MonotonicNowNs() + static_cast<uint64_t>(ms) * 1'000'000;
  if (parts_->window.VideoOpen()) {
    parts_->pacing.WaitUntil(deadline_ns);
  } else {
    parts_->pacing.Waiter().SleepUntilNs(deadline_ns);
  }
  return EndPending();
}

void SdlPlatform::PumpEvents(bool idle) {
  if (!parts_->window.VideoOpen()) {
    // No window, so nothing can arrive; an idle poll still must not spin.
    if (idle) CoarseSleepUntilNs(MonotonicNowNs() + kNoWindowIdleSleepNs);
    return;
  }
  if (idle) {
    // Blocks until an event. The speaker's device is closed when a poll
    // that nothing ended finds it idle: after the picture is out, and
    // never in the way of a click.
    SdlSpeaker& speaker = parts_->speaker;
    if (!parts_->pacing.IdlePoll(speaker.MsUntilIdleClose(MonotonicNowUs()))) speaker.CloseIfIdle(MonotonicNowUs());
  } else {
    parts_->pacing.BusyPoll();
  }
}

int SdlPlatform::Scale() const { return parts_->window.Scale(); }

bool SdlPlatform::ReadShownPixels(std::vector<uint32_t>& rgb, int& width, int& height) {
  return parts_->window.ReadShownPixels(rgb, width, height);
}

uint32_t SdlPlatform::WindowId() const { return parts_->window.WindowId(); }

bool SdlPlatform::SpeakerOpen() const { return parts_->speaker.Open(); }

bool SdlPlatform::PresentNow(bool vsync) {
  if (!parts_->window.IsOpen()) return false;
  parts_->window.SetVsync(vsync);
  parts_->window.Present();
  return true;
}

std::unique_ptr<Platform> MakeSdlPlatform(SdlOptions options) {
  return std::make_unique<SdlPlatform>(std::move(options));
}

}  // namespace gds
