// SPDX-License-Identifier: GPL-3.0-or-later
// The pc layer: the PC the editor was made for, as services of our own:
// graphics screen (gfx/: canvas, stroked fonts, PNG), mouse driver and the
// thin mouse interface over it (mouse.h), keyboard, speaker, console, and
// the time base with its millisecond wait. Includes only the os layer.
//
// Three backends implement it: the SDL window (sdl/) for the desktop
// program, the browser's canvas (web/) for the page, and the in-memory one
// (headless/) for tests. Everything above this layer
// reaches the machine only through this class.
//
// Polling model: the editor's waits poll the keyboard and the mouse in a
// tight loop. A poll that finds nothing pending is an "idle poll"; there the
// SDL backend shows the canvas if it changed and blocks until the next
// event, with no periodic wake-up, so a waiting editor costs nothing. Wake()
// ends such a block from another thread. The headless backend delivers its
// next scripted batch of input at each idle poll.
//
// The waits poll in one order: keys, then the left button, then (the main
// loop only) the close button. A poll is idle only when nothing waits for
// the polls that follow it in that loop, so whatever arrives is seen before
// the next idle poll:
// - KeyAvailable: no key, and no press that a press query has yet to report;
// - a press query (function 5): no press, and no close request, dropped
//   file or key waiting;
// - ReadKey: every look while it waits for a key.
//
// Ending from outside: a signal or a lost display asks for the program's end
// (RequestEnd, from any thread); from then on every poll and every DelayMs
// throws EndRequested, which unwinds the program to its start-up code. The
// waits of a cable (WaitMs) never throw: they say that the end was asked
// for, the device command stops at the end of its row, gives the cable
// back and then throws (ThrowIfEndRequested).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "os/text.h"
#include "os/timebase.h"
#include "pc/gfx/canvas.h"

namespace gds {

// Registers of one mouse-driver call (INT 33h): the caller fills ax and the
// inputs of that function, the driver answers in the same words.
struct MouseRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
};

// The driver's own state: pointer, limits, visibility level, press counts.
// Backends feed it pointer events; the editor reaches it only through Call().
class MouseDriver {
 public:
  static constexpr int kButtons = 3;

  // One driver call: functions 0 (reset), 1 (show), 2 (hide), 3 (state),
  // 5 (press info), 7 and 8 (limits). Unknown functions change nothing.
  void Call(MouseRegisters& regs);

  // Backend side. Positions are canvas pixels; they are clamped to the limits.
  void SetPresent(bool present) { present_ = present; }
  bool Present() const { return present_; }
  void MoveTo(int x, int y);
  void ButtonDown(int button);
  void ButtonUp(int button);

  // Read by the backend to draw the pointer overlay, and by tests.
  int VisibilityLevel() const { return level_; }
  bool PointerVisible() const { return present_ && level_ >= 0; }
  uint16_t X() const { return x_; }
  uint16_t Y() const { return y_; }
  // A press that no press query has reported yet.
  bool PressPending() const;

 private:
  bool present_ = true;
  int level_ = -1;  // 0 = visible; a reset leaves it one below
  uint16_t x_ = 320, y_ = 240;
  uint16_t min_x_ = 0, max_x_ = kScreenWidth - 1;
  uint16_t min_y_ = 0, max_y_ = kScreenHeight - 1;
  uint16_t buttons_down_ = 0;
  uint16_t press_count_[kButtons] = {};
  uint16_t press_x_[kButtons] = {};
  uint16_t press_y_[kButtons] = {};
};

// PC key codes: characters by code, Enter 13, Esc 27, Backspace 8, Tab 9,
// Ctrl+letter 1..26; extended keys as 0 followed by the PC scan code.
//
// The codes alone cannot tell Ctrl+Z from Ctrl+Shift+Z, or Ctrl+I from Tab,
// which the editor's shortcuts must: each key also carries the modifiers
// held with it. The dialogs read the codes alone, as the PC gave them.
namespace key_mod {
constexpr uint8_t kCtrl = 0x01, kShift = 0x02, kAlt = 0x04;
}  // namespace key_mod

// One whole key as typed: a character or control code, or an extended
// key's scan code, with the modifiers held.
struct KeyStroke {
  uint8_t code = 0;
  uint8_t mods = 0;
  bool extended = false;  // `code` is the scan code of an extended key
  bool operator==(const KeyStroke&) const = default;
};

namespace scan {
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
constexpr uint8_t kHome = 71, kEnd = 79, kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68; F11, F12 are 133, 134
}  // namespace scan

enum class ConsoleStream : uint8_t { Out, Error };

// The program's own title: the window's, and the first line of the title
// block the screen draws.
constexpr std::string_view kProgramTitle = "Vantrel Editor/Prog.";

// What has the screen: the editor's main screen, a dialog (a question, a
// notice, the file-name prompt, the ID entry), or a command at work.
enum class ScreenOwner : uint8_t { Editor, Dialog, Command };

// What a host around the program (the web page) is told, so that it can
// ask before the program is left, and wait with its own controls while the
// program's screen is taken.
struct Activity {
  bool unsaved = false;      // the design has changes not saved
  ScreenOwner owner = ScreenOwner::Editor;
  bool focus_shown = false;  // the keyboard's focus is on the main screen
  bool operator==(const Activity&) const = default;
};

// Result codes of OpenGraphics: 0 or one of these.
constexpr int kGraphOk = 0;
constexpr int kGraphNotDetected = -2;   // no display to open a window on
constexpr int kGraphNoWindow = -3;      // the display refused the window
constexpr int kGraphNoRenderer = -4;    // no way to draw into the window
constexpr int kGraphNoMemory = -5;      // the screen's texture could not be made
// Our wording of a result code, without the backend's reason.
std::string GraphResultText(int code);

enum class EndCause : uint8_t { Signal, DisplayLost };

// Thrown by the polls and waits once the program was asked to end.
struct EndRequested : std::runtime_error {
  EndRequested(EndCause cause_in, int signal_in)
      : std::runtime_error("the program was asked to end"), cause(cause_in), signal_number(signal_in) {}
  EndCause cause;
  int signal_number;  // for EndCause::Signal
};

class Platform : public Timebase {
 public:
  ~Platform() override = default;

  // --- graphics screen
  // Opens the 640x480 screen. Returns 0 on success or a negative result code.
  virtual int OpenGraphics() = 0;
  // Text for a result code of OpenGraphics.
  virtual std::string GraphErrorText(int code) = 0;
  // Back to text mode: closes the window, leaves the terminal as it was.
  virtual void CloseGraphics() = 0;
  Canvas& Graphics() { return canvas_; }
  const Canvas& Graphics() const { return canvas_; }

  // --- mouse driver: pending input is taken in before the call is answered
  void MouseDriverCall(MouseRegisters& regs);
  // Throws away the left-button presses no query has reported yet, without
  // waiting for more (no idle poll).
  void DiscardPresses();
  MouseDriver& Mouse() { return mouse_; }

  // --- keyboard
  bool KeyAvailable();
  uint8_t ReadKey();  // waits for a key
  // The next whole key with its modifiers, waiting for one: both codes of
  // an extended key make one stroke.
  KeyStroke ReadKeyStroke();
  // Throws away every key typed so far, without waiting for more (no idle
  // poll).
  void DiscardKeys();

  // --- speaker: silent where there is no audio device, never failing
  virtual void ToneOn(uint32_t frequency_hz) = 0;
  virtual void ToneOff() = 0;

  // --- console: one line of text. What it quotes from outside (names,
  // file contents) may hold anything: control characters and bytes that
  // are not UTF-8 are written escaped, long quoted tokens cut
  // (os/text.h), so that the terminal shows the line and does nothing else.
  void ConsoleWriteLine(std::string_view text, ConsoleStream stream) { WriteConsoleLine(ShownSafely(text), stream); }

  // --- the window's close button. The request stays until taken, so one
  // made while a dialog or a device command runs reaches the next poll.
  bool CloseRequested() const { return close_requested_; }
  bool TakeCloseRequest();

  // --- a file dropped on the window, as a UTF-8 path. Like the close
  // request it waits until taken; one file at a time: drops made while one
  // waits are ignored.
  bool DropPending() const { return dropped_file_.has_value(); }
  std::optional<std::string> TakeDroppedFile();

  // --- what the host is told; shown where there is a host that listens
  void SetActivity(const Activity& activity);
  void SetScreenOwner(ScreenOwner owner);
  const Activity& CurrentActivity() const { return activity_; }

  // --- another cable asked for by the host (its name as GDS_CABLE takes
  // it), kept until taken; the editor takes it on its main screen.
  bool CableRequestPending() const { return cable_request_.has_value(); }
  std::optional<std::string> TakeCableRequest();

  // --- the window's title (UTF-8), shown where the backend has a title bar
  void SetTitle(std::string_view title);
  const std::string& Title() const { return title_; }

  // --- ending from outside; both calls are safe from any thread
  // Asks the program to end now (the first request counts) and wakes it,
  // but for a lost display, which the polling thread finds itself.
  void RequestEnd(EndCause cause, int signal_number = 0);
  // Ends a sleep of the backend's idle poll at once, as if an event had
  // come; one made while no poll waits ends the next idle poll at once.
  // RequestEnd calls it, so that Ctrl+C (SIGINT), SIGTERM and SIGHUP,
  // noted by the signal handling on a thread of its own, reach a loop
  // blocked waiting for a click at once. Not from inside a signal handler.
  // Backends whose idle polls never block have nothing to do.
  virtual void Wake() {}
  bool EndPending() const { return end_.load() != 0; }
  // Throws EndRequested once an end was requested. The polls call it;
  // backends call it in DelayMs; a device command that a wait told of the
  // end calls it once it has given its cable back.
  void ThrowIfEndRequested() const;

 protected:
  // Takes in pending events. `idle` is true when the caller's poll found
  // nothing: the backend may then show the canvas and wait for the next
  // event (Wake ends that wait).
  virtual void PumpEvents(bool idle) = 0;
  // The console line, already made safe.
  virtual void WriteConsoleLine(std::string_view text, ConsoleStream stream) = 0;

  // Backend side of the keyboard, the close button, drops and the title.
  void PushKey(uint8_t code, uint8_t mods = 0) { keys_.push_back({code, mods, false}); }
  void PushExtendedKey(uint8_t scan_code, uint8_t mods = 0) {
    keys_.push_back({0, mods, true});
    keys_.push_back({scan_code, mods, true});
  }
  void RequestClose() { close_requested_ = true; }
  void DropFile(std::string path);
  // Shows a changed title; backends without a title bar have nothing to do.
  virtual void ShowTitle(const std::string& title) { (void)title; }
  // Tells the host a changed activity; backends without one do nothing.
  virtual void ShowActivity(const Activity& activity) { (void)activity; }
  void RequestCable(std::string name) { cable_request_ = std::move(name); }

  Canvas canvas_;
  MouseDriver mouse_;

 private:
  struct QueuedKey {
    uint8_t code;
    uint8_t mods;
    bool extended;  // one of the two codes of an extended key
  };
  std::deque<QueuedKey> keys_;
  bool close_requested_ = false;
  std::optional<std::string> dropped_file_;
  std::string title_;
  Activity activity_;
  std::optional<std::string> cable_request_;
  // 0, or the request packed into one word so that it is set and read
  // whole without a lock: bit 31 set, cause in bits 8..15, signal in 0..7.
  std::atomic<uint32_t> end_{0};
};

}  // namespace gds
