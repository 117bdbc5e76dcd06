// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/web/web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "pc/gfx/canvas.h"
#include "pc/web/page_events.h"

// The page's side of each call is in page/worker.js (the object `bridge`,
// handed to the module as Module.gdsPage).
// clang-format off
EM_JS(void, gds_web_open_screen, (const uint32_t* palette, int count), {
  Module.gdsPage.openScreen(HEAPU32.slice(palette >> 2, (palette >> 2) + count));
});
EM_JS(void, gds_web_close_screen, (), { Module.gdsPage.closeScreen(); });
EM_JS(void, gds_web_present, (const uint8_t* pixels, int count, int pointer_visible), {
  Module.gdsPage.present(HEAPU8.slice(pixels, pixels + count), pointer_visible !== 0);
});
EM_JS(void, gds_web_tone, (uint32_t frequency_hz), { Module.gdsPage.tone(frequency_hz); });
EM_JS(void, gds_web_console, (const char* text, int length, int is_error), {
  Module.gdsPage.console(UTF8ToString(text, length), is_error !== 0);
});
EM_JS(int, gds_web_doorbell, (), { return Module.gdsPage.doorbell(); });
EM_JS(void, gds_web_wait_doorbell, (int seen, double timeout_ms), {
  Module.gdsPage.waitDoorbell(seen, timeout_ms);
});
EM_JS(void, gds_web_block_ms, (double ms), { Module.gdsPage.block(ms); });
EM_JS(int, gds_web_next_event, (int32_t* out), {
  return Module.gdsPage.nextEvent(HEAP32.subarray(out >> 2, (out >> 2) + 4)) ? 1 : 0;
});
EM_JS(int, gds_web_take_files, (), { return Module.gdsPage.takeFiles(); });
EM_JS(void, gds_web_busy_stretch,
      (double length_us, double asked_us, double waited_us, double waits, double late_waits, double shortest_ratio), {
  Module.gdsPage.busyStretch({lengthUs: length_us, askedUs: asked_us, waitedUs: waited_us, waits: waits,
                              lateWaits: late_waits, shortestRatio: shortest_ratio});
});
EM_JS(void, gds_web_activity, (int unsaved, int owner, int focus_shown), {
  Module.gdsPage.activity({unsaved: unsaved !== 0, owner: ['editor', 'dialog', 'command'][owner] || 'editor',
                           focusShown: focus_shown !== 0});
});
EM_JS(void, gds_web_title, (const char* text, int length), { Module.gdsPage.title(UTF8ToString(text, length)); });
// clang-format on

namespace gds {
namespace {

// A new picture goes to the page at most this often: about one per display
// refresh, and each one costs the page a conversion of 300 000 pixels.
constexpr uint64_t kFrameIntervalUs = 16'000;
// Inside a wait a picture is posted only with this much time to spare; a
// post copies the canvas once, some tens of microseconds.
constexpr uint64_t kPresentMarginUs = 300;
// An idle poll with nothing to show sleeps at most this long. Every event
// and every file from the page ends the sleep at once.
constexpr double kIdleSleepMs = 250;
// Atomics.wait in a worker comes back some 70 us late on an idle machine,
// and much later on a busy one: the end of each wait is spun on the clock,
// for as long as the wake-ups have lately come late, plus this much, within
// these bounds.
constexpr uint64_t kSpinSlackUs = 40;
constexpr uint64_t kLeastSpinUs = 100;
constexpr uint64_t kMostSpinUs = 900;
// A wait that ends this much after its deadline counts as late.
constexpr uint64_t kLateUs = 100;


uint64_t ClockUs() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

}  // namespace

WebPlatform::WebPlatform(std::vector<std::string> cables) : cables_(std::move(cables)) {}
WebPlatform::~WebPlatform() { ToneOff(); }

int WebPlatform::OpenGraphics() {
  // As in the window, graphics starts from a cleared screen.
  canvas_ = Canvas();
  gds_web_open_screen(kVgaPalette, kPaletteSize);
  graphics_open_ = true;
  shown_once_ = false;
  busy_since_us_ = ClockUs();
  return kGraphOk;
}

std::string WebPlatform::GraphErrorText(int code) { return GraphResultText(code); }

void WebPlatform::CloseGraphics() {
  if (!graphics_open_) return;
  graphics_open_ = false;
  gds_web_close_screen();
}

void WebPlatform::ToneOn(uint32_t frequency_hz) { gds_web_tone(frequency_hz); }
void WebPlatform::ToneOff() { gds_web_tone(0); }

void WebPlatform::WriteConsoleLine(std::string_view text, ConsoleStream stream) {
  gds_web_console(text.data(), static_cast<int>(text.size()), stream == ConsoleStream::Error ? 1 : 0);
}

void WebPlatform::ShowActivity(const Activity& activity) {
  gds_web_activity(activity.unsaved ? 1 : 0, static_cast<int>(activity.owner), activity.focus_shown ? 1 : 0);
}

void WebPlatform::ShowTitle(const std::string& title) { gds_web_title(title.data(), static_cast<int>(title.size())); }

uint64_t WebPlatform::NowUs() { return ClockUs(); }

void WebPlatform::DelayMs(uint32_t ms) {
  if (ms == 0) return;
  const uint64_t start_us = ClockUs();
  const uint64_t deadline_us = start_us + static_cast<uint64_t>(ms) * 1000;
  stretch_.asked_wait_us += static_cast<uint64_t>(ms) * 1000;
  ++stretch_.waits;
  // A busy message must show while a command waits; the picture is posted
  // only when that leaves the wait its full length.
  if (graphics_open_ && deadline_us > start_us + kPresentMarginUs) PresentIfDue(start_us);
  uint64_t now_us = ClockUs();
  if (now_us + spin_us_ < deadline_us) {
    const uint64_t wake_us = deadline_us - spin_us_;
    gds_web_block_ms(static_cast<double>(wake_us - now_us) / 1000.0);
    const uint64_t woke_us = ClockUs();
    const uint64_t late_us = (woke_us > wake_us ? woke_us - wake_us : 0) + kSpinSlackUs;
    // Follows a later wake-up at once, an earlier one slowly.
    spin_us_ = late_us >= spin_us_ ? late_us : (spin_us_ * 15 + late_us) / 16;
    spin_us_ = std::clamp(spin_us_, kLeastSpinUs, kMostSpinUs);
  }
  while ((now_us = ClockUs()) < deadline_us) {
  }
  stretch_.waited_us += now_us - start_us;
  if (now_us >= deadline_us + kLateUs) ++stretch_.late_waits;
  const double ratio = static_cast<double>(now_us - start_us) / (static_cast<double>(ms) * 1000.0);
  if (stretch_.waits == 1 || ratio < stretch_.shortest_wait_ratio) stretch_.shortest_wait_ratio = ratio;
}

bool WebPlatform::Unshown() const {
  return !shown_once_ || canvas_.Generation() != shown_generation_ ||
         mouse_.PointerVisible() != shown_pointer_visible_;
}

void WebPlatform::PresentIfDue(uint64_t now_us) {
  if (Unshown() && now_us >= last_present_us_ + kFrameIntervalUs) Present(now_us);
}

void WebPlatform::Present(uint64_t now_us) {
  gds_web_present(canvas_.Pixels(), kScreenWidth * kScreenHeight, mouse_.PointerVisible() ? 1 : 0);
  shown_once_ = true;
  shown_generation_ = canvas_.Generation();
  shown_pointer_visible_ = mouse_.PointerVisible();
  last_present_us_ = now_us;
}

bool WebPlatform::TakeInput() {
  bool any = gds_web_take_files() > 0;
  int32_t event[4] = {};
  while (gds_web_next_event(event) != 0) {
    any = true;
    switch (static_cast<PageEventKind>(event[0])) {
      case PageEventKind::Move:
        mouse_.MoveTo(event[1], event[2]);
        break;
      case PageEventKind::ButtonDown:
      case PageEventKind::ButtonUp:
        // The press is recorded where it happened.
        mouse_.MoveTo(event[1], event[2]);
        if (static_cast<PageEventKind>(event[0]) == PageEventKind::ButtonDown) {
          mouse_.ButtonDown(event[3]);
        } else {
          mouse_.ButtonUp(event[3]);
        }
        break;
      case PageEventKind::Key:
        PushKey(static_cast<uint8_t>(event[1]), static_cast<uint8_t>(event[2]));
        break;
      case PageEventKind::ExtendedKey:
        PushExtendedKey(static_cast<uint8_t>(event[1]), static_cast<uint8_t>(event[2]));
        break;
      case PageEventKind::Cable:
        if (event[1] >= 0 && static_cast<size_t>(event[1]) < cables_.size()) {
          RequestCable(cables_[static_cast<size_t>(event[1])]);
        }
        break;
      default:
        break;
    }
  }
  return any;
}

void WebPlatform::EndBusyStretch(uint64_t now_us) {
  // Only stretches that waited tell the page anything (a command's length
  // against the waits it asked for).
  if (busy_since_us_ != 0 && stretch_.waits > 0) {
    gds_web_busy_stretch(static_cast<double>(now_us - busy_since_us_), static_cast<double>(stretch_.asked_wait_us),
                         static_cast<double>(stretch_.waited_us), static_cast<double>(stretch_.waits),
                         static_cast<double>(stretch_.late_waits), stretch_.shortest_wait_ratio);
  }
  stretch_ = BusyStretch{};
}

void WebPlatform::PumpEvents(bool idle) {
  // The doorbell is read before the ring: news that comes after the look
  // rings it again, so the sleep below cannot miss it.
  const int doorbell = gds_web_doorbell();
  const bool any = TakeInput();
  if (!idle) return;
  uint64_t now_us = ClockUs();
  EndBusyStretch(now_us);
  if (graphics_open_) PresentIfDue(now_us);
  if (!any) {
    double sleep_ms = kIdleSleepMs;
    // A picture held back by the frame interval is shown when it is over.
    if (graphics_open_ && Unshown()) sleep_ms = static_cast<double>(last_present_us_ + kFrameIntervalUs - now_us) / 1000.0;
    if (sleep_ms > 0) gds_web_wait_doorbell(doorbell, sleep_ms);
    now_us = ClockUs();
    if (graphics_open_) PresentIfDue(now_us);
    TakeInput();
  }
  busy_since_us_ = ClockUs();
}

std::unique_ptr<Platform> MakeWebPlatform(std::vector<std::string> cables) {
  return std::make_unique<WebPlatform>(std::move(cables));
}

}  // namespace gds
