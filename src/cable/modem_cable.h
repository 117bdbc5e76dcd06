// The ISP cable on the modem-control lines of a serial port: the link's
// register writes become line levels (DTR, RTS, and TXD held at break), its
// status reads the port's inputs (CTS, DSR, DCD, RI). Whatever carries the
// lines (the browser's Web Serial here) implements ModemLines.
//
// A serial port has three outputs for the cable's four: the presence loop
// (SenseOut to SenseIn) is made here, so the cable counts as attached as
// soon as its port answers. The default wiring:
//   DataLine -> DTR, ClockLine -> RTS, ModeLine -> TXD (break), ReplyLine <- CTS
// all active high at the port's logical level (asserted = 1). Only the
// port at 0x378 has the cable; the other bases read 0xFF, as nothing does.
//
// Each level change is one call with all three outputs, made only when a
// level changes; every status read asks the port. A port that is not there
// (none chosen yet, unplugged) reads as no cable. A port that fails is
// told once, and the cable counts as lost (the chip operations stop) until
// the port answers again or the next command begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cable/warning.h"
#include "isp/port_io.h"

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
  // False when the port cannot be reached (none chosen, unplugged, failed);
  // `why` then says so in one line.
  virtual bool Set(const ModemOutputs& outputs, std::string& why) = 0;
  virtual std::optional<ModemInputs> Get(std::string& why) = 0;
  // The port as the title names it, e.g. "serial adapter".
  virtual std::string Name() const = 0;
};

class ModemCable : public PortIo {
 public:
  ModemCable(ModemLines& lines, CableWarning warn);

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  std::string Describe() const override;
  bool Lost() const override { return lost_; }
  void BeginCommand() override { lost_ = false; }

  // The levels for a data register value, by the wiring above.
  static ModemOutputs OutputsFor(uint8_t data);

 private:
  void Failed(const std::string& why);

  ModemLines& lines_;
  CableWarning warn_;
  uint8_t data_ = 0;
  std::optional<ModemOutputs> set_;  // what the port was last given
  bool warned_ = false;
  bool lost_ = false;
};

}  // namespace gds
