// The cable on the modem-control lines of a serial port, bit-banged: the
// driven lines on DTR, RTS and TXD (by break), the read ones on CTS, DSR,
// DCD and RI, by a PinMap (by default data=DTR, clock=RTS, mode=TXD,
// sense_in=loop, reply=CTS). It answers at 0x378 only.
//
// Levels are those of a TTL adapter's pins (and of RS-232 pins behind the
// usual inverting level shifter): an asserted signal is a low pin, so a
// line at 1 deasserts its signal. A pin is touched only when its level
// changes; waits sleep on the time base, as on the parallel port. On a USB
// adapter every change and every read is a USB round trip of its own.
//
// Built over ModemLines, so that the same backend drives Linux's tty
// ioctls and the browser's Web Serial. Without lines (the port could not be
// opened) or after they fail (unplugged), it is a port without the cable
// and says so once, with the system's message.
#pragma once

#include <memory>
#include <string>

#include "platform/modem_lines.h"
#include "platform/pin_map.h"
#include "platform/port_io.h"

namespace gds {

class SerialPort : public PortIo {
 public:
  static constexpr uint16_t kBase = 0x378;

  // `lines` null: the port `name` could not be opened (already said why).
  // Drives the idle levels (every line 0) at once.
  SerialPort(std::unique_ptr<ModemLines> lines, std::string name, const PinMap& pins, CableWarning warn);

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  std::string Describe() const override { return "Cable: " + name_; }

 private:
  ModemOutputs OutputsFor(uint8_t data) const;
  void Fail(const CableResult& result);

  std::unique_ptr<ModemLines> lines_;
  std::string name_;
  PinMap pins_;
  CableWarning warn_;
  uint8_t data_ = 0;
  ModemOutputs set_{};
};

}  // namespace gds
