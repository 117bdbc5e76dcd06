// SPDX-License-Identifier: GPL-3.0-or-later
// In-memory platform for tests and headless runs: the canvas in memory, a
// virtual clock, and input from a script.
//
// The script is a queue of batches. Each idle poll (a keyboard or mouse poll
// that found nothing pending, or a wait for a key: see platform.h) delivers
// the next batch whole, so one batch is "what the user does while the
// program waits".
// When the script is used up and the program polls idle again, the backend
// throws ScriptEnded: a test that drives a loop ends it that way or scripts
// a Quit. Nothing here sleeps; DelayMs only advances the virtual clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/platform.h"

namespace gds {

// One user action inside a batch.
struct InputEvent {
  enum class Kind : uint8_t { Move, Press, Release, Key, ExtendedKey, Close, Drop, Cable, Probe };
  Kind kind = Kind::Move;
  int x = 0;           // Move: target position in canvas pixels
  int y = 0;
  int button = 0;      // Press, Release: 0 left, 1 right, 2 middle
  uint8_t code = 0;    // Key: PC key code; ExtendedKey: scan code
  uint8_t mods = 0;    // Key, ExtendedKey: the key_mod bits held with it
  std::string path;    // Drop: the file dropped on the window; Cable: the cable asked for
  // Probe: run when the batch is delivered, i.e. while the program waits;
  // lets a test look at the screen a dialog shows before answering it.
  std::function<void()> probe;
};

using InputBatch = std::vector<InputEvent>;

struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("headless input script ended") {}
};

// Single events, for batches put together by hand.
InputEvent MoveEvent(int x, int y);
InputEvent ButtonEvent(InputEvent::Kind kind, int button);  // Press or Release
InputEvent KeyEvent(InputEvent::Kind kind, uint8_t code, uint8_t mods = 0);  // Key or ExtendedKey

// Helpers that build common batches.
InputBatch Click(int x, int y);               // move, press and release of the left button
InputBatch Keys(std::string_view text);      // one Key per character; "\r" is Enter
InputBatch Key(uint8_t code);
InputBatch ExtendedKey(uint8_t scan_code);
// Ctrl with a letter 'a'..'z' (code 1..26), Shift too when `shift`.
InputBatch CtrlKey(char letter, bool shift = false);
InputBatch CloseWindow();
InputBatch DropFileOnWindow(std::string path);
InputBatch AskForCable(std::string name);  // the host's choice of another cable
InputBatch Probe(std::function<void()> probe);
// Joins batches into one, in order.
InputBatch Then(InputBatch first, const InputBatch& second);

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();

  // --- configuration, before the program starts
  void SetMousePresent(bool present) { mouse_.SetPresent(present); }
  // Makes OpenGraphics fail with this result code (0: succeed).
  void FailGraphics(int code) { graphics_fail_code_ = code; }
  // Idle polls also advance the virtual clock by this much (default 1 ms).
  void SetIdlePollUs(uint64_t us) { idle_poll_us_ = us; }

  // --- the script
  void Queue(InputBatch batch) { script_.push_back(std::move(batch)); }
  void QueueEmpty() { script_.emplace_back(); }  // a poll with nothing done
  size_t PendingBatches() const { return script_.size(); }

  // --- what the program did
  bool GraphicsOpen() const { return graphics_open_; }
  int GraphicsOpenCount() const { return open_count_; }
  const std::vector<std::string>& ConsoleOut() const { return console_out_; }
  const std::vector<std::string>& ConsoleErr() const { return console_err_; }
  struct Tone {
    uint64_t start_us;
    uint64_t end_us;  // 0 while still sounding
    uint32_t frequency_hz;
  };
  const std::vector<Tone>& Tones() const { return tones_; }
  uint64_t IdlePolls() const { return idle_polls_; }
  uint64_t TotalDelayMs() const { return total_delay_ms_; }

  // --- Platform
  int OpenGraphics() override;
  std::string GraphErrorText(int code) override;
  void CloseGraphics() override;
  void ToneOn(uint32_t frequency_hz) override;
  void ToneOff() override;
  void WriteConsoleLine(std::string_view text, ConsoleStream stream) override;
  uint64_t NowUs() override { return now_us_; }
  void DelayMs(uint32_t ms) override;
  bool WaitMs(uint32_t ms) override;

 protected:
  void PumpEvents(bool idle) override;

 private:
  void Apply(const InputEvent& event);

  std::deque<InputBatch> script_;
  uint64_t now_us_ = 0;
  uint64_t idle_poll_us_ = 1000;
  uint64_t idle_polls_ = 0;
  uint64_t total_delay_ms_ = 0;
  int graphics_fail_code_ = 0;
  bool graphics_open_ = false;
  int open_count_ = 0;
  std::vector<std::string> console_out_;
  std::vector<std::string> console_err_;
  std::vector<Tone> tones_;
};

}  // namespace gds
