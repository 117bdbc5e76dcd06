// SPDX-License-Identifier: GPL-3.0-or-later
// The ISP cable as the link and the chip operations see it: the system's
// six lines by name, set and sampled, the waits between, and the places the
// cable can be at. The backends implement it in src/cable: the simulated
// cable and chip, Linux ppdev (the only one that knows a parallel port's
// registers), the FTDI bit-bang cable, the serial cable on modem lines,
// the GPIO cable, web serial, none, and the wire-trace recorder that wraps
// another.
#pragma once

#include <cstdint>
#include <string>

#include "os/timebase.h"

namespace gds {

// The lines: data, clock and mode go to the chip; the presence loop runs
// from sense_out back to sense_in through the cable; the reply comes from
// the chip. The PC drives the first four and reads the last two.
enum class Line : uint8_t { Data, Clock, Mode, SenseOut, SenseIn, Reply };
constexpr int kLineCount = 6;
constexpr int kDrivenLineCount = 4;  // Data..SenseOut

// A set of lines: bit n is Line n.
class LineSet {
 public:
  constexpr LineSet() = default;
  constexpr explicit LineSet(Line line) : bits_(static_cast<uint8_t>(1u << static_cast<int>(line))) {}
  static constexpr LineSet FromBits(uint8_t bits) {
    LineSet set;
    set.bits_ = static_cast<uint8_t>(bits & kAll);
    return set;
  }

  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Has(Line line) const { return (bits_ & LineSet(line).bits_) != 0; }
  // These lines and `lines` high (`high`) or low.
  constexpr LineSet With(LineSet lines, bool high) const {
    return FromBits(static_cast<uint8_t>(high ? bits_ | lines.bits_ : bits_ & ~lines.bits_));
  }

  friend constexpr LineSet operator|(LineSet a, LineSet b) { return FromBits(a.bits_ | b.bits_); }
  friend constexpr LineSet operator&(LineSet a, LineSet b) { return FromBits(a.bits_ & b.bits_); }
  constexpr LineSet operator~() const { return FromBits(static_cast<uint8_t>(~bits_)); }
  constexpr bool operator==(const LineSet&) const = default;

 private:
  static constexpr uint8_t kAll = (1u << kLineCount) - 1;
  uint8_t bits_ = 0;
};

// The system's names of the lines, as sets of one.
constexpr LineSet DataLine{Line::Data};
constexpr LineSet ClockLine{Line::Clock};
constexpr LineSet ModeLine{Line::Mode};
constexpr LineSet SenseOut{Line::SenseOut};
constexpr LineSet SenseIn{Line::SenseIn};
constexpr LineSet ReplyLine{Line::Reply};
constexpr LineSet kDrivenLines = DataLine | ClockLine | ModeLine | SenseOut;

// One sample of the two lines the PC reads, taken together.
struct LineSample {
  bool sense_in = false;
  bool reply = false;
  bool operator==(const LineSample&) const = default;
};
// What a cable reads where nothing is there: inputs left open float high.
constexpr LineSample kFloatingSample{true, true};

class Cable {
 public:
  virtual ~Cable() = default;

  // Drives the lines of `lines` (of the four driven ones) high or low; the
  // others keep their levels. Every call reaches the backend, the lines
  // already at that level included: a parallel port writes all of its
  // lines every time.
  virtual void Set(LineSet lines, bool high) = 0;
  // One sample of the cable: sense_in and the reply at the same moment.
  virtual LineSample Read() = 0;
  // Every wait of the link and of the chip operations, in order with the
  // sets and reads: the next one must reach the wire at least `ms` after
  // the one before. A cable on the computer's own bus sleeps on the time
  // base. A USB adapter instead queues the wait as wire time of its own,
  // so that a whole stretch of line changes and waits goes out in one
  // transfer; it must still give the window its events while it does not
  // sleep there (time.WaitMs(0) at least every 100 ms), and have
  // everything on the wire when a command ends.
  // True once the program was asked to end (a signal, the window closed):
  // the wait itself has still lasted its whole length, and the chip
  // operation stops at the end of its row. It never throws.
  virtual bool Wait(Timebase& time, uint32_t ms) { return time.WaitMs(ms); }

  // Where the cable can be: a PC has up to three parallel ports, tried in
  // their order; every other cable is at one place. The sets and reads
  // that follow a Choose go to that place.
  virtual int Places() const { return 1; }
  virtual void Choose(int place) { static_cast<void>(place); }
  // Every line at rest at the chosen place, after the probe settled there:
  // the four driven lines low (a parallel port clears every output it
  // has, the ones the cable does not use included).
  virtual void Rest() { Set(kDrivenLines, false); }

  // A device command (everything from its cable probe to its last row)
  // begins or ends; `chip_size` is the size of chip it is for (22, 18 or
  // 14), 0 for one that takes any: a simulated chip that no size has been
  // given yet takes it. A cable that shares its device with other programs
  // may take the device for the command's length, and a recorder writes
  // itself out at the end. The front ends call them once per command,
  // never nested. No EndCommand may throw.
  virtual void BeginCommand(int chip_size) { static_cast<void>(chip_size); }
  virtual void EndCommand() {}

  // True once the cable knows it has gone (a USB adapter unplugged, a
  // parallel port whose device failed): the chip operations then stop.
  virtual bool Lost() const { return false; }
  // Whether the backend could open anything when it was made (at least one
  // of its places): a cable that is not there, told from one whose chip
  // does not answer. `none` never is, the simulated cable always.
  virtual bool Opened() const = 0;
  // The adapter's serial number, where it has one (an FTDI adapter's, with
  // @B.. for a channel other than A; a USB serial adapter's); else empty.
  virtual std::string Identity() const { return {}; }
  // How the title block names this cable, e.g. "Cable: simulated ispGDS22".
  virtual std::string Describe() const = 0;
  // What the cable measured when it was opened, for gdsprog -v (an FTDI
  // adapter's clock); empty for a cable that measures nothing.
  virtual std::string Measured() const { return {}; }
};

// A device command's turn at the cable: BeginCommand when taken, EndCommand
// when given back, and given back at the end of the scope whatever path the
// command took. Taking or giving twice does nothing, so a command can give
// the cable back before a dialog and take it again after.
class CableTurn {
 public:
  // Taken at once, for a command on a chip of `chip_size` (0: any).
  CableTurn(Cable& cable, int chip_size) : cable_(cable), chip_size_(chip_size) { Take(); }
  // Not taken yet: the command says its chip's size with Expect.
  explicit CableTurn(Cable& cable) : cable_(cable) {}
  ~CableTurn() { Give(); }
  CableTurn(const CableTurn&) = delete;
  CableTurn& operator=(const CableTurn&) = delete;

  // The size of chip the next turn taken is for (0: any).
  void Expect(int chip_size) { chip_size_ = chip_size; }
  void Take() {
    if (held_) return;
    cable_.BeginCommand(chip_size_);
    held_ = true;
  }
  void Give() {
    if (!held_) return;
    held_ = false;
    cable_.EndCommand();
  }
  bool Held() const { return held_; }

 private:
  Cable& cable_;
  int chip_size_ = 0;
  bool held_ = false;
};

}  // namespace gds
