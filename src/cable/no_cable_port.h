// SPDX-License-Identifier: GPL-3.0-or-later
// No cable anywhere: every register of every base reads 0xFF, as an empty
// bus does, and writes go nowhere. Chosen with GDS_CABLE=none.
#pragma once

#include "isp/port_io.h"

namespace gds {

class NoCablePort : public PortIo {
 public:
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  std::string Describe() const override { return "Cable: none"; }
};

}  // namespace gds
