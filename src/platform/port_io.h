// Byte access to the PC parallel-port registers: data at base, status at
// base + 1, control at base + 2. The ISP link above speaks only this; the
// backends (simulated cable and chip, Linux ppdev, no cable, the wire-trace
// recorder that wraps another) live beside it in src/platform.
#pragma once

#include <cstdint>
#include <string>

namespace gds {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // A register that no port answers reads as 0xFF, as an empty ISA bus does.
  virtual uint8_t In(uint16_t address) = 0;
  virtual void Out(uint16_t address, uint8_t value) = 0;
  // How the title block names this cable, e.g. "Cable: simulated ispGDS22".
  virtual std::string Describe() const = 0;
};

}  // namespace gds
