// The control lines of a serial port as a cable: three outputs (DTR, RTS,
// and TXD through a break) and four inputs (CTS, DSR, DCD, RI), each true
// while asserted. Both Linux's tty ioctls (tty_modem_lines.h) and the
// browser's Web Serial (port.setSignals / port.getSignals) give exactly
// this, so the serial backend runs on either; nothing here is of the OS.
#pragma once

#include "platform/port_io.h"

namespace gds {

struct ModemOutputs {
  bool dtr = false;
  bool rts = false;
  bool brk = false;  // a break: TXD held at space
  bool operator==(const ModemOutputs&) const = default;
};

struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool ri = false;
};

class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // All three outputs at once, as setSignals takes them.
  virtual CableResult Set(const ModemOutputs& outputs) = 0;
  // All four inputs at once, as getSignals gives them.
  virtual CableResult Get(ModemInputs& inputs) = 0;
};

}  // namespace gds
