// SPDX-License-Identifier: GPL-3.0-or-later
// The os layer: time and waits, and the few file operations the program
// needs done carefully (the atomic writer, reading a file without blocking,
// the case-insensitive lookup), and text between the screen's single-byte
// codes and UTF-8. POSIX only; it includes nothing of ours.
//
// This header is the time base every wait of the program goes through.
#pragma once

#include <cstdint>

namespace gds {

// Time, and the wait the ISP wire and the beep are made of. The platforms
// implement it (the window keeps itself alive inside long waits), tests
// hand in a virtual clock.
class Timebase {
 public:
  virtual ~Timebase() = default;
  virtual uint64_t NowUs() = 0;
  // Waits at least `ms` milliseconds, hardly longer.
  virtual void DelayMs(uint32_t ms) = 0;
};

}  // namespace gds
