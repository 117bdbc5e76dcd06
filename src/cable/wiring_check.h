// SPDX-License-Identifier: GPL-3.0-or-later
//
// A wiring check for home-made cables: what the cable in use can see, step
// by step, each step with what it found and, when that is wrong, the
// likely fix, naming the pins of the cable's own map:
//   1. the presence loop: sense_out driven both ways, sense_in followed;
//   2. the reply line: its level with every output idle, and whether it
//      (or sense_in) follows an output it should not;
//   3. on a cable whose pins read back (FTDI), each output's level on its
//      own pin: stuck high or low, two lines swapped or shorted;
//   4. last, one ID read, the harmless first step of every device command,
//      which proves data, clock and mode.
// Each step passed, failed or was not checked (a map without a loop has no
// loop to check; only an FTDI adapter's pins read back; the ID is not read
// while the loop does not answer). A cable that could open none of its
// devices is not checked at all: a first step, the device, fails, and the
// wire is not touched. Nothing is written to the chip. The cable is held
// for the check's length as for a device command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cable/cables.h"
#include "cable/pin_map.h"
#include "isp/cable.h"
#include "os/timebase.h"

namespace gds {

enum class StepStatus : uint8_t { Ok, Failed, NotChecked };
// "ok", "failed", "not checked".
const char* StepStatusName(StepStatus status);

struct WiringStep {
  const char* what;  // "device", "presence loop", "reply line", "pins", "chip"
  StepStatus status = StepStatus::Ok;
  std::string found;  // e.g. "sense_in does not follow sense_out"; why a step was not checked
  std::string fix;    // when failed, e.g. "check the loop between D3 and D4"
  bool ok() const { return status == StepStatus::Ok; }
  bool failed() const { return status == StepStatus::Failed; }
  // "presence loop: sense_in does not follow sense_out: check the loop ...",
  // or the step alone when nothing was found.
  std::string Line() const;
};

enum class WiringVerdict : uint8_t {
  Answered,   // the cable is right and a chip answered its ID
  Miswired,   // the cable is not there or is wired wrong
  NoChip,     // the cable is right but no chip answers
  NotOpened,  // none of the cable's devices could be opened (or it is none)
};

struct WiringReport {
  std::vector<WiringStep> steps;
  WiringVerdict verdict = WiringVerdict::Miswired;
  std::optional<uint8_t> id_byte;  // when the ID was read
  bool ok() const { return verdict == WiringVerdict::Answered; }
};

// How the check names the pin of each line, in the order of CableLine:
// "pin 8" on a parallel port, "D3" on FTDI, "DTR" on a serial port,
// "line 23" on a GPIO chip; sense_in of a map without a loop "loop".
std::array<std::string, kLineCount> PinsOfLines(const CableChoice& choice);

// Runs the steps on `cable` (the one `choice` made) at the place its probe
// settles on. Step 3 runs when the cable is a PinReadback (pin_readback.h).
WiringReport CheckWiring(Cable& cable, Timebase& time, const CableChoice& choice);

}  // namespace gds
