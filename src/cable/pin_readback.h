// SPDX-License-Identifier: GPL-3.0-or-later
//
// A cable that can read the levels of its own output pins (FTDI bit-bang
// samples every pin, outputs included), which lets the wiring check see a
// pin held by something else: stuck, shorted to another, or swapped.
#pragma once

#include <cstdint>

namespace gds {

class PinReadback {
 public:
  virtual ~PinReadback() = default;
  // The levels of the pins (bit n: pin n) as the wire holds them now;
  // false when the cable cannot be read.
  virtual bool ReadPins(uint8_t& pins) = 0;
};

}  // namespace gds
