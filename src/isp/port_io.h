// SPDX-License-Identifier: GPL-3.0-or-later
// Byte access to the PC parallel-port registers: data at base, status at
// base + 1, control at base + 2. The ISP link speaks only this; the cable
// backends (simulated cable and chip, Linux ppdev, no cable, the wire-trace
// recorder that wraps another, and the cables of computers without a
// parallel port: FTDI bit-bang, serial modem lines, Linux GPIO) implement
// it in src/cable.
#pragma once

#include <cstdint>
#include <string>

#include "os/timebase.h"

namespace gds {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // A register that no port answers reads as 0xFF, as an empty ISA bus does.
  virtual uint8_t In(uint16_t address) = 0;
  virtual void Out(uint16_t address, uint8_t value) = 0;
  // How the title block names this cable, e.g. "Cable: simulated ispGDS22".
  virtual std::string Describe() const = 0;
  // What the cable measured when it was opened, for gdsprog -v (an FTDI
  // adapter's clock); empty for a cable that measures nothing.
  virtual std::string Measured() const { return {}; }
  // True once the cable knows it has gone (a USB adapter unplugged, a
  // parallel port whose device failed): the chip operations then stop.
  virtual bool Lost() const { return false; }
  // A device command (everything from its cable probe to its last row)
  // begins or ends. A cable that shares its device with other programs may
  // take the device for the command's length, and a recorder writes itself
  // out at the end. The front ends call them once per command, never nested.
  // `chip_size` is the size of chip the command is for (22, 18 or 14), 0
  // for a command that takes any: a simulated chip that no size has been
  // given yet takes it.
  virtual void BeginCommand(int chip_size) { (void)chip_size; }
  virtual void EndCommand() {}
  // Every wait of the link and of the chip operations, in order with the
  // register accesses: the next access must reach the wire at least `ms`
  // after the one before. A port on the computer's own bus sleeps on the
  // time base. A USB adapter instead queues the wait as wire time of its
  // own, so that a whole stretch of line changes and waits goes out in one
  // transfer; it must still let `time` take the window's events (a
  // DelayMs(0) at least every 100 ms) while it does not sleep there, and
  // have everything on the wire when a command ends.
  virtual void Wait(Timebase& time, uint32_t ms) { time.DelayMs(ms); }
};

// A device command's turn at the cable: BeginCommand when taken, EndCommand
// when given back, and given back at the end of the scope whatever path the
// command took. Taking or giving twice does nothing, so a command can give
// the cable back before a dialog and take it again after.
class CableTurn {
 public:
  // Taken at once, for a command on a chip of `chip_size` (0: any).
  CableTurn(PortIo& port, int chip_size) : port_(port), chip_size_(chip_size) { Take(); }
  // Not taken yet: the command says its chip's size with Expect.
  explicit CableTurn(PortIo& port) : port_(port) {}
  ~CableTurn() { Give(); }
  CableTurn(const CableTurn&) = delete;
  CableTurn& operator=(const CableTurn&) = delete;

  // The size of chip the next turn taken is for (0: any).
  void Expect(int chip_size) { chip_size_ = chip_size; }
  void Take() {
    if (held_) return;
    port_.BeginCommand(chip_size_);
    held_ = true;
  }
  void Give() {
    if (!held_) return;
    held_ = false;
    port_.EndCommand();
  }
  bool Held() const { return held_; }

 private:
  PortIo& port_;
  int chip_size_ = 0;
  bool held_ = false;
};

// The three places a PC parallel port can sit, in the order they are tried.
constexpr uint16_t kPortBases[3] = {0x378, 0x278, 0x3BC};
constexpr uint16_t kStatusOffset = 1;   // status register: read only
constexpr uint16_t kControlOffset = 2;  // control register: written only

// How the ISP cable is wired: every line is one register bit, active high.
// The link drives these, the simulated chip and the wire trace decode them.
// The line names are the system's own and are kept as they are.
constexpr uint8_t DataLine = 0x01;   // data bit 0, pin 2: to the chip
constexpr uint8_t ClockLine = 0x02;  // data bit 1, pin 3: to the chip
constexpr uint8_t ModeLine = 0x04;   // data bit 2, pin 4: to the chip
constexpr uint8_t SenseOut = 0x40;   // data bit 6, pin 8: presence loop out
constexpr uint8_t SenseIn = 0x20;    // status bit 5, pin 12: presence loop in
constexpr uint8_t ReplyLine = 0x40;  // status bit 6, pin 10: from the chip

}  // namespace gds
