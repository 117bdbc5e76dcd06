// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/headless/headless_platform.h"

#include <utility>

namespace gds {

InputEvent MoveEvent(int x, int y) {
  InputEvent event;
  event.kind = InputEvent::Kind::Move;
  event.x = x;
  event.y = y;
  return event;
}

InputEvent ButtonEvent(InputEvent::Kind kind, int button) {
  InputEvent event;
  event.kind = kind;
  event.button = button;
  return event;
}

InputEvent KeyEvent(InputEvent::Kind kind, uint8_t code, uint8_t mods) {
  InputEvent event;
  event.kind = kind;
  event.code = code;
  event.mods = mods;
  return event;
}

// The move comes first because a press records the pointer's position at that moment. All three
// events arrive in one idle poll, yet the click isn't lost: releasing the button leaves the press
// count standing until a press query reads it.
InputBatch Click(int x, int y) {
  return {MoveEvent(x, y), ButtonEvent(InputEvent::Kind::Press, 0), ButtonEvent(InputEvent::Kind::Release, 0)};
}

// The whole text is one batch, so a single idle poll queues every key. An empty text gives an
// empty batch, which still uses up a poll.
InputBatch Keys(std::string_view text) {
  InputBatch batch;
  batch.reserve(text.size());
  for (const char c : text) batch.push_back(KeyEvent(InputEvent::Kind::Key, static_cast<uint8_t>(c)));
  return batch;
}

InputBatch Key(uint8_t code) { return {KeyEvent(InputEvent::Kind::Key, code)}; }

InputBatch ExtendedKey(uint8_t scan_code) { return {KeyEvent(InputEvent::Kind::ExtendedKey, scan_code)}; }

InputBatch CtrlKey(char letter, bool shift) {
  const auto mods = static_cast<uint8_t>(key_mod::kCtrl | (shift ? key_mod::kShift : 0));
  // Control codes count from 1: 'a' gives 1, 'c' gives 3, 'z' gives 26.
  return {KeyEvent(InputEvent::Kind::Key, static_cast<uint8_t>(letter - 'a' + 1), mods)};
}

InputBatch DropFileOnWindow(std::string path) {
  InputBatch batch(1);
  batch[0].kind = InputEvent::Kind::Drop;
  batch[0].path = std::move(path);
  return batch;
}

InputBatch AskForCable(std::string name) {
  InputBatch batch(1);
  batch[0].kind = InputEvent::Kind::Cable;
  batch[0].path = std::move(name);
  return batch;
}

InputBatch CloseWindow() {
  InputBatch batch(1);
  batch[0].kind = InputEvent::Kind::Close;
  return batch;
}

InputBatch Probe(std::function<void()> probe) {
  InputBatch batch(1);
  batch[0].kind = InputEvent::Kind::Probe;
  batch[0].probe = std::move(probe);
  return batch;
}

// The joined events arrive in the same idle poll; two batches queued separately would take two
// polls.
InputBatch Then(InputBatch first, const InputBatch& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

HeadlessPlatform::HeadlessPlatform() = default;

int HeadlessPlatform::OpenGraphics() {
  // A set failure code returns before anything changes, so the canvas, the open flag and the open
  // count keep their values.
  if (graphics_fail_code_ != 0) return graphics_fail_code_;
  // Entering graphics starts from a cleared screen and the default
  // drawing state, as it does in the window.
  canvas_ = Canvas();
  graphics_open_ = true;
  ++open_count_;
  return kGraphOk;
}

std::string HeadlessPlatform::GraphErrorText(int code) { return GraphResultText(code); }

// The canvas keeps its pixels until the next successful open replaces it.
void HeadlessPlatform::CloseGraphics() { graphics_open_ = false; }

void HeadlessPlatform::ToneOn(uint32_t frequency_hz) {
  // Ending the previous tone first means only the last entry can still be sounding, which is why
  // ToneOff looks no further than that.
  ToneOff();
  tones_.push_back({now_us_, 0, frequency_hz});
}

void HeadlessPlatform::ToneOff() {
  if (tones_.empty() || tones_.back().end_us != 0) return;
  // End time 0 means "still sounding": a tone stopped at the very start of
  // the virtual clock is given 1 us so that it reads as ended.
  tones_.back().end_us = now_us_ != 0 ? now_us_ : 1;
}

void HeadlessPlatform::WriteConsoleLine(std::string_view text, ConsoleStream stream) {
  (stream == ConsoleStream::Error ? console_err_ : console_out_).emplace_back(text);
}

void HeadlessPlatform::DelayMs(uint32_t ms) {
  // Checked before the clock moves, so a delay cut short by an end request adds no time.
  ThrowIfEndRequested();
  static_cast<void>(WaitMs(ms));
}

bool HeadlessPlatform::WaitMs(uint32_t ms) {
  // Widened before multiplying: 5,000,000 ms is 5,000,000,000 us, which doesn't fit in 32 bits.
  now_us_ += static_cast<uint64_t>(ms) * 1000;
  total_delay_ms_ += ms;
  return EndPending();
}

void HeadlessPlatform::PumpEvents(bool idle) {
  // Polls that aren't idle deliver no input and leave the clock alone.
  if (!idle) return;
  ++idle_polls_;
  now_us_ += idle_poll_us_;
  // The poll that finds the script empty has already been counted and has advanced the clock.
  if (script_.empty()) throw ScriptEnded();
  // Taken off the queue first: a probe may queue further batches.
  InputBatch batch = std::move(script_.front());
  script_.pop_front();
  for (const InputEvent& event : batch) Apply(event);
}

void HeadlessPlatform::Apply(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Move:
      // The driver clamps the target to its current limits, so the pointer may stop short of the
      // scripted position.
      mouse_.MoveTo(event.x, event.y);
      break;
    case InputEvent::Kind::Press:
      mouse_.ButtonDown(event.button);
      break;
    case InputEvent::Kind::Release:
      mouse_.ButtonUp(event.button);
      break;
    case InputEvent::Kind::Key:
      PushKey(event.code, event.mods);
      break;
    case InputEvent::Kind::ExtendedKey:
      PushExtendedKey(event.code, event.mods);
      break;
    case InputEvent::Kind::Close:
      RequestClose();
      break;
    case InputEvent::Kind::Drop:
      // Only the first path is kept until the program takes it; a second drop before that is
      // ignored.
      DropFile(event.path);
      break;
    case InputEvent::Kind::Cable:
      RequestCable(event.path);
      break;
    case InputEvent::Kind::Probe:
      // Calling an empty std::function would throw, so a probe event without a function does
      // nothing.
      if (event.probe) event.probe();
      break;
  }
}

}  // namespace gds
