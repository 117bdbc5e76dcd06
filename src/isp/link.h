// SPDX-License-Identifier: GPL-3.0-or-later
// The ISP cable bit by bit: finding the cable, the line steps, shifting
// commands and rows, reading the chip's ID byte. All timing is made of
// fixed 1 ms waits on the link's time base; nothing on the wire is
// acknowledged. The operation names are the system's own.
#pragma once

#include <cstdint>

#include "core/fusemap.h"
#include "isp/cable.h"
#include "os/timebase.h"

namespace gds {

using IspCommand = uint8_t;

struct IspLink {
  Cable* cable = nullptr;
  Timebase* time = nullptr;  // every wait of the link and the chip operations
  int place = 0;             // where the last probe settled
  // A wait said the program was asked to end: the chip operation in hand
  // stops at the end of its row. Cleared when a device command opens.
  bool ended = false;
};

// Tries the cable's places in order and settles on the first where the
// presence loop answers (else on the last), with every line at rest there.
bool ProbeCable(IspLink& link);
// Every wait on the wire goes through the cable (Cable::Wait), which may
// queue it with the line changes around it instead of sleeping.
void WireDelay(IspLink& link, uint32_t ms);
void LineDelay(IspLink& link);
void SetModeLine(IspLink& link, uint8_t on);
void SetDataLine(IspLink& link, uint8_t on);
void SetClockLine(IspLink& link, uint8_t on);
void ClockPulse(IspLink& link);
uint8_t ReadReplyBit(IspLink& link);
void IdleStep(IspLink& link);
void AdvanceStep(IspLink& link);
void ExecuteStep(IspLink& link);
void ShiftCommand(IspLink& link, uint8_t code);
void ShiftRowIn(IspLink& link, const FuseRow& row);
void ShiftRowOut(IspLink& link, FuseRow& row);
uint8_t ReadIdByte(IspLink& link);

}  // namespace gds
