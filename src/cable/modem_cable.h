// SPDX-License-Identifier: GPL-3.0-or-later
// The ISP cable on the modem-control lines of a serial port: the link's
// driven lines become the levels of DTR, RTS and TXD (held at break), its
// reads sample the port's inputs (CTS, DSR, DCD, RI). Whatever carries the
// lines implements ModemLines: Linux's tty ioctls on the desktop
// (tty_modem_lines.h), the browser's Web Serial in the page (web_serial.h).
// Both run this one backend, so both make the same calls for the same
// command:
// - the wiring is a PinMap over the serial pins (pin_map.h), by default
//   data=DTR, clock=RTS, mode=TXD (break), reply=CTS; a serial port has
//   three outputs for the cable's four, so by default the presence loop
//   (SenseOut to SenseIn) is made here (sense_in=loop), and the cable counts
//   as attached as soon as its port answers;
// - levels are those of a TTL adapter's pins (and of RS-232 pins behind the
//   usual inverting level shifter): a line at 1 is a high pin, its signal
//   deasserted; a line at 0 asserts it (a `~` in the map turns that round);
// - the idle levels (every line 0) are set when the cable is made; after
//   that a call is made only when a level changes, with all three outputs;
//   a set that moves the clock and another line takes two calls, the
//   clock's edge last, after the lines it samples;
// - every read asks the port.
//
// A port that is not there yet (none chosen) reads as no cable. A port that
// fails is told once, and the cable counts as lost (the chip operations
// stop) until the port answers again or the next command begins.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cable/pin_map.h"
#include "cable/warning.h"
#include "isp/cable.h"
#include "os/status.h"

namespace gds {

struct ModemOutputs {
  bool dtr = false;
  bool rts = false;
  bool brk = false;  // TXD held at space
  bool operator==(const ModemOutputs&) const = default;
};

struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool ri = false;
  bool operator==(const ModemInputs&) const = default;
};

class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // All three outputs at once; not ok, with one line saying why, when the
  // port failed. Lines without a port yet take the levels for when it comes.
  virtual Status Set(const ModemOutputs& outputs) = 0;
  // All four inputs at once: nothing without a port, not ok (saying why)
  // when the port failed.
  virtual Result<std::optional<ModemInputs>> Get() = 0;
  // The port as the title names it, e.g. "Web Serial adapter".
  virtual std::string Name() const = 0;
  // Whether there is a port behind the lines.
  virtual bool Opened() const { return true; }
  // The adapter's serial number, where it has one (a USB adapter's).
  virtual std::string Identity() const { return {}; }
};

// The lines of a port that is not there (one that could not be opened):
// nothing to set and no cable to read. `name` as the title names it.
std::unique_ptr<ModemLines> MakeAbsentModemLines(std::string name);

class ModemCable : public Cable {
 public:
  ModemCable(ModemLines& lines, CableWarning warn, const PinMap& pins = SerialPins().defaults);

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  bool Opened() const override { return lines_.Opened(); }
  std::string Identity() const override { return lines_.Identity(); }
  std::string Describe() const override;
  bool Lost() const override { return lost_; }
  void BeginCommand(int) override { lost_ = false; }

  // The levels for the driven lines that are high, by the wiring above.
  ModemOutputs OutputsFor(LineSet high) const;

 private:
  bool Send(const ModemOutputs& outputs);
  // The levels are unknown after `failed` (no port: ok); a failure of the
  // port is told once and loses the cable.
  void Failed(const Status& failed);

  ModemLines& lines_;
  CableWarning warn_;
  PinMap pins_;
  LineSet high_;  // the driven lines high, as last set
  std::optional<ModemOutputs> set_;  // what the port was last given
  bool warned_ = false;
  bool lost_ = false;
};

// A modem cable that owns the lines it speaks through.
class OwningModemCable : public Cable {
 public:
  OwningModemCable(std::unique_ptr<ModemLines> lines, CableWarning warn, const PinMap& pins = SerialPins().defaults)
      : lines_(std::move(lines)), cable_(*lines_, std::move(warn), pins) {}

  void Set(LineSet lines, bool high) override { cable_.Set(lines, high); }
  LineSample Read() override { return cable_.Read(); }
  bool Wait(Timebase& time, uint32_t ms) override { return cable_.Wait(time, ms); }
  bool Opened() const override { return cable_.Opened(); }
  std::string Identity() const override { return cable_.Identity(); }
  std::string Describe() const override { return cable_.Describe(); }
  std::string Measured() const override { return cable_.Measured(); }
  bool Lost() const override { return cable_.Lost(); }
  void BeginCommand(int chip_size) override { cable_.BeginCommand(chip_size); }
  void EndCommand() override { cable_.EndCommand(); }

 private:
  std::unique_ptr<ModemLines> lines_;
  ModemCable cable_;
};

}  // namespace gds
