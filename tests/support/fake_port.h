// A parallel port with nothing attached: every register reads 0xFF.
#pragma once

#include <string>

#include "platform/port_io.h"

namespace gds::test {

class NoPort : public PortIo {
 public:
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  std::string Describe() const override { return "Cable: none"; }
};

}  // namespace gds::test
