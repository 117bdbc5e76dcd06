// The ISP cable on a parallel port, bit by bit: finding the cable, the line
// steps, shifting commands and rows, reading the chip's ID byte. All timing
// is made of fixed 1 ms waits; nothing on the wire is acknowledged.
#pragma once

#include <cstdint>

#include "design/fusemap.h"
#include "platform/platform.h"
#include "platform/port_io.h"

namespace gds {

// The cable's lines: register bit masks, all active high.
constexpr uint8_t DataLine = 0x01;   // data bit 0, pin 2: to the chip
constexpr uint8_t ClockLine = 0x02;  // data bit 1, pin 3: to the chip
constexpr uint8_t ModeLine = 0x04;   // data bit 2, pin 4: to the chip
constexpr uint8_t SenseOut = 0x40;   // data bit 6, pin 8: presence loop out
constexpr uint8_t SenseIn = 0x20;    // status bit 5, pin 12: presence loop in
constexpr uint8_t ReplyLine = 0x40;  // status bit 6, pin 10: from the chip

constexpr uint16_t kPortBases[3] = {0x378, 0x278, 0x3BC};

using IspCommand = uint8_t;

struct IspLink {
  PortIo* port = nullptr;
  Timebase* time = nullptr;
  uint16_t IspPort = 0;  // data register of the port settled on; 0 before the first probe
};

bool ProbeCable(IspLink& link);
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
