// SPDX-License-Identifier: GPL-3.0-or-later
// A clock that moves only when waited on or pushed: timing tests read exact
// milliseconds off it.
#pragma once

#include <cstdint>

#include "os/timebase.h"

namespace gds::test {

class VirtualClock : public Timebase {
 public:
  uint64_t NowUs() override { return now_us_; }
  void DelayMs(uint32_t ms) override { now_us_ += uint64_t{ms} * 1000; }
  void AdvanceUs(uint64_t us) { now_us_ += us; }

 private:
  uint64_t now_us_ = 0;
};

}  // namespace gds::test
