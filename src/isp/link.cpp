// SPDX-License-Identifier: GPL-3.0-or-later
#include "isp/link.h"

#include <iterator>

namespace gds {

namespace {

// The numbers of the protocol, named as the wire decoder names them.
constexpr int kCommandBits = 5;  // an instruction code is shifted in LSB first
constexpr int kIdBits = 8;       // the ID byte is shifted out LSB first
// A reply bit is read until kSettledPasses passes in a row found both their
// samples equal, or kMaxReplyPasses passes have been made.
constexpr int kSettledPasses = 4;
constexpr int kMaxReplyPasses = 21;
constexpr int kBasesProbed = static_cast<int>(std::size(kPortBases));

// Every line change is a read-modify-write of the data register, so the
// bits the cable does not use keep whatever the port holds.
void SetLine(IspLink& link, uint8_t mask, uint8_t on) {
  uint8_t value = link.port->In(link.IspPort);
  value = on != 0 ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
  link.port->Out(link.IspPort, value);
  LineDelay(link);
}

uint8_t SampleReply(IspLink& link) {
  return (link.port->In(static_cast<uint16_t>(link.IspPort + kStatusOffset)) & ReplyLine) != 0 ? 1 : 0;
}

uint16_t NextBase(uint16_t base) {
  if (base == kPortBases[0]) return kPortBases[1];
  return kPortBases[2];
}

void Step(IspLink& link, uint8_t mode, uint8_t data) {
  SetModeLine(link, mode);
  SetDataLine(link, data);
  ClockPulse(link);
}

}  // namespace

bool ProbeCable(IspLink& link) {
  PortIo& port = *link.port;
  link.IspPort = kPortBases[0];
  bool found = false;
  for (int tried = 0; tried < kBasesProbed && !found; ++tried) {
    const uint16_t data = link.IspPort;
    const uint16_t status = static_cast<uint16_t>(data + kStatusOffset);
    // The cable loops SenseOut back to SenseIn: the line must follow both
    // ways, or it is only a status bit that happens to read 1.
    port.Out(data, static_cast<uint8_t>(port.In(data) | SenseOut));
    if ((port.In(status) & SenseIn) != 0) {
      port.Out(data, static_cast<uint8_t>(port.In(data) & ~SenseOut));
      if ((port.In(status) & SenseIn) == 0) found = true;
    }
    if (!found) link.IspPort = NextBase(link.IspPort);
  }
  port.Out(link.IspPort, 0);
  port.Out(static_cast<uint16_t>(link.IspPort + kControlOffset), 0);
  return found;
}

void WireDelay(IspLink& link, uint32_t ms) { link.port->Wait(*link.time, ms); }

void LineDelay(IspLink& link) { WireDelay(link, 1); }

void SetModeLine(IspLink& link, uint8_t on) { SetLine(link, ModeLine, on); }
void SetDataLine(IspLink& link, uint8_t on) { SetLine(link, DataLine, on); }
void SetClockLine(IspLink& link, uint8_t on) { SetLine(link, ClockLine, on); }

void ClockPulse(IspLink& link) {
  LineDelay(link);
  SetClockLine(link, 0);
  SetClockLine(link, 1);
  SetClockLine(link, 0);
}

uint8_t ReadReplyBit(IspLink& link) {
  // Only the two samples of one pass are compared; kSettledPasses agreeing
  // passes in a row end the read, and a line that never settles still ends
  // it after kMaxReplyPasses passes with the last pass's first sample.
  int same = 0;
  int passes = 0;
  uint8_t first = 0;
  do {
    first = SampleReply(link);
    const uint8_t second = SampleReply(link);
    same = first == second ? same + 1 : 0;
    ++passes;
  } while (same < kSettledPasses && passes < kMaxReplyPasses);
  return first;
}

void IdleStep(IspLink& link) { Step(link, 1, 0); }
void AdvanceStep(IspLink& link) { Step(link, 1, 1); }
void ExecuteStep(IspLink& link) { Step(link, 0, 0); }

void ShiftCommand(IspLink& link, uint8_t code) {
  SetModeLine(link, 0);
  for (int k = 0; k < kCommandBits; ++k) {
    SetDataLine(link, static_cast<uint8_t>((code >> k) & 1));
    ClockPulse(link);
  }
}

void ShiftRowIn(IspLink& link, const FuseRow& row) {
  const FuseRow cells = row;
  SetModeLine(link, 0);
  for (int k = 0; k < kFuseCells; ++k) {
    SetDataLine(link, cells[k]);
    ClockPulse(link);
  }
}

void ShiftRowOut(IspLink& link, FuseRow& row) {
  SetModeLine(link, 0);
  for (int k = 0; k < kFuseCells; ++k) {
    row[k] = ReadReplyBit(link);  // sampled before its clock pulse
    ClockPulse(link);
  }
}

uint8_t ReadIdByte(IspLink& link) {
  // The probe settles on a port and leaves every line low; whether it found
  // the cable is the caller's business (a device command has asked before).
  [[maybe_unused]] const bool found = ProbeCable(link);
  IdleStep(link);
  IdleStep(link);
  SetModeLine(link, 0);
  uint8_t id = 0;
  for (int k = 0; k < kIdBits; ++k) {
    id = static_cast<uint8_t>(id | (ReadReplyBit(link) << k));
    ClockPulse(link);
  }
  return id;
}

}  // namespace gds
