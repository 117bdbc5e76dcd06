// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/platform.h"

#include <algorithm>

namespace gds {
namespace {

// Driver functions we answer.
constexpr uint16_t kFnReset = 0;
constexpr uint16_t kFnShow = 1;
constexpr uint16_t kFnHide = 2;
constexpr uint16_t kFnState = 3;
constexpr uint16_t kFnPressInfo = 5;
constexpr uint16_t kFnXLimits = 7;
constexpr uint16_t kFnYLimits = 8;

constexpr uint16_t kDriverPresent = 0xFFFF;
constexpr int kLowestLevel = -32768;  // the driver's counter is a signed word

uint16_t Clamp(int value, uint16_t low, uint16_t high) {
  return static_cast<uint16_t>(std::clamp(value, static_cast<int>(low), static_cast<int>(high)));
}

}  // namespace

std::string GraphResultText(int code) {
  switch (code) {
    case kGraphOk:
      return "No error";
    case kGraphNotDetected:
      return "Graphics hardware not detected";
    case kGraphNoWindow:
      return "Graphics window could not be opened";
    case kGraphNoRenderer:
      return "Graphics renderer not available";
    case kGraphNoMemory:
      return "Not enough memory for the graphics screen";
    default:
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

void MouseDriver::Call(MouseRegisters& regs) {
  if (!present_) {
    // Nothing answers: the reset's status word stays 0 and every other
    // call leaves the registers as they were.
    if (regs.ax == kFnReset) regs.ax = 0;
    return;
  }
  switch (regs.ax) {
    case kFnReset:
      level_ = -1;
      min_x_ = 0;
      max_x_ = kScreenWidth - 1;
      min_y_ = 0;
      max_y_ = kScreenHeight - 1;
      x_ = kScreenWidth / 2;
      y_ = kScreenHeight / 2;
      for (int b = 0; b < kButtons; ++b) {
        press_count_[b] = 0;
        press_x_[b] = 0;
        press_y_[b] = 0;
      }
      regs.ax = kDriverPresent;
      regs.bx = kButtons;
      break;
    case kFnShow:
      // Showing never goes past visible: extra shows are not saved up.
      if (level_ < 0) ++level_;
      break;
    case kFnHide:
      if (level_ > kLowestLevel) --level_;
      break;
    case kFnState:
      regs.bx = buttons_down_;
      regs.cx = x_;
      regs.dx = y_;
      break;
    case kFnPressInfo: {
      const uint16_t button = regs.bx;
      regs.ax = buttons_down_;
      if (button >= kButtons) {
        regs.bx = 0;
        regs.cx = x_;
        regs.dx = y_;
        break;
      }
      regs.bx = press_count_[button];
      regs.cx = press_x_[button];
      regs.dx = press_y_[button];
      press_count_[button] = 0;
      break;
    }
    case kFnXLimits:
      min_x_ = std::min(regs.cx, regs.dx);
      max_x_ = std::max(regs.cx, regs.dx);
      x_ = Clamp(x_, min_x_, max_x_);
      break;
    case kFnYLimits:
      min_y_ = std::min(regs.cx, regs.dx);
      max_y_ = std::max(regs.cx, regs.dx);
      y_ = Clamp(y_, min_y_, max_y_);
      break;
    default:
      break;
  }
}

void MouseDriver::MoveTo(int x, int y) {
  x_ = Clamp(x, min_x_, max_x_);
  y_ = Clamp(y, min_y_, max_y_);
}

void MouseDriver::ButtonDown(int button) {
  if (button < 0 || button >= kButtons) return;
  buttons_down_ = static_cast<uint16_t>(buttons_down_ | (1u << button));
  if (press_count_[button] < 0xFFFF) ++press_count_[button];
  press_x_[button] = x_;
  press_y_[button] = y_;
}

void MouseDriver::ButtonUp(int button) {
  if (button < 0 || button >= kButtons) return;
  buttons_down_ = static_cast<uint16_t>(buttons_down_ & ~(1u << button));
}

bool MouseDriver::PressPending() const {
  for (const uint16_t count : press_count_) {
    if (count > 0) return true;
  }
  return false;
}

void Platform::RequestEnd(EndCause cause, int signal_number) {
  const uint32_t packed =
      (1u << 31) | (static_cast<uint32_t>(cause) << 8) | (static_cast<uint32_t>(signal_number) & 0xFF);
  uint32_t none = 0;
  end_.compare_exchange_strong(none, packed);
  // A lost display is found by the polling thread itself, inside the
  // backend, which must not be asked to talk to that display again.
  if (cause != EndCause::DisplayLost) Wake();
}

void Platform::ThrowIfEndRequested() const {
  const uint32_t packed = end_.load();
  if (packed == 0) return;
  throw EndRequested(static_cast<EndCause>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF));
}

void Platform::MouseDriverCall(MouseRegisters& regs) {
  ThrowIfEndRequested();
  PumpEvents(false);
  const bool press_query = regs.ax == kFnPressInfo;
  mouse_.Call(regs);
  // A press query that found nothing is what a waiting loop does; with a
  // close request, a dropped file or a key waiting (one that came in with
  // the keyboard poll just before), the loop has something to look at
  // already.
  if (press_query && regs.bx == 0 && !close_requested_ && !dropped_file_ && keys_.empty()) PumpEvents(true);
}

void Platform::DiscardPresses() {
  ThrowIfEndRequested();
  PumpEvents(false);
  MouseRegisters regs{kFnPressInfo, 0, 0, 0};
  mouse_.Call(regs);
}

bool Platform::KeyAvailable() {
  ThrowIfEndRequested();
  PumpEvents(false);
  if (!keys_.empty()) return true;
  // A press waiting for the mouse poll that follows is news enough.
  if (!mouse_.PressPending()) PumpEvents(true);
  return false;
}

uint8_t Platform::ReadKey() {
  while (keys_.empty()) {
    ThrowIfEndRequested();
    PumpEvents(true);
  }
  const uint8_t code = keys_.front().code;
  keys_.pop_front();
  return code;
}

void Platform::DiscardKeys() {
  ThrowIfEndRequested();
  PumpEvents(false);
  keys_.clear();
}

KeyStroke Platform::ReadKeyStroke() {
  while (keys_.empty()) {
    ThrowIfEndRequested();
    PumpEvents(true);
  }
  const QueuedKey first = keys_.front();
  keys_.pop_front();
  // An extended key's codes are queued together, so its scan code is
  // already there.
  if (first.extended && first.code == 0 && !keys_.empty()) {
    const uint8_t scan_code = keys_.front().code;
    keys_.pop_front();
    return KeyStroke{scan_code, first.mods, true};
  }
  return KeyStroke{first.code, first.mods, false};
}

std::optional<std::string> Platform::TakeDroppedFile() {
  std::optional<std::string> path = std::move(dropped_file_);
  dropped_file_.reset();
  return path;
}

void Platform::DropFile(std::string path) {
  if (!dropped_file_) dropped_file_ = std::move(path);
}

void Platform::SetActivity(const Activity& activity) {
  if (activity == activity_) return;
  activity_ = activity;
  ShowActivity(activity_);
}

void Platform::SetScreenOwner(ScreenOwner owner) {
  Activity activity = activity_;
  activity.owner = owner;
  SetActivity(activity);
}

std::optional<std::string> Platform::TakeCableRequest() {
  std::optional<std::string> name = std::move(cable_request_);
  cable_request_.reset();
  return name;
}

void Platform::SetTitle(std::string_view title) {
  if (title == title_) return;
  title_ = title;
  ShowTitle(title_);
}

bool Platform::TakeCloseRequest() {
  const bool requested = close_requested_;
  close_requested_ = false;
  return requested;
}

}  // namespace gds
