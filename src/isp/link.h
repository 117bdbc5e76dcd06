// SPDX-License-Identifier: GPL-3.0-or-later
// The ISP cable on a parallel port, bit by bit: finding the cable, the line
// steps, shifting commands and rows, reading the chip's ID byte. All timing
// is made of fixed 1 ms waits on the link's time base; nothing on the wire
// is acknowledged. The operation names are the system's own.
#pragma once

#include <cstdint>

#include "core/fusemap.h"
#include "isp/port_io.h"
#include "os/timebase.h"

namespace gds {

// The cable's lines (DataLine, ClockLine, ModeLine, SenseOut, SenseIn,
// ReplyLine) and the three port bases, kPortBases, are in isp/port_io.h,
// where the cable backends decode them too.

using IspCommand = uint8_t;

struct IspLink {
  PortIo* port = nullptr;
  Timebase* time = nullptr;  // every wait of the link and the chip operations
  uint16_t IspPort = 0;  // data register of the port settled on; 0 before the first probe
};

bool ProbeCable(IspLink& link);
// Every wait on the wire goes through the cable (PortIo::Wait), which may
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
