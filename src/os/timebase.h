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
//
// A program can be asked to end from outside (a signal, its window
// closed). DelayMs may then end it by an exception of the platform's, which
// unwinds to the program's start; WaitMs never throws, and says so instead,
// for the waits of the cables, whose commands must stop in a known state
// and give the cable back before the program ends.
class Timebase {
 public:
  virtual ~Timebase() = default;
  virtual uint64_t NowUs() = 0;
  // Waits at least `ms` milliseconds, hardly longer.
  virtual void DelayMs(uint32_t ms) = 0;
  // The same wait, of its whole length whatever comes, never throwing; true
  // when the program has been asked to end. A time base that nothing ends
  // from outside has its DelayMs never throw.
  virtual bool WaitMs(uint32_t ms) {
    DelayMs(ms);
    return false;
  }
};

}  // namespace gds
