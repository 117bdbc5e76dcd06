// SPDX-License-Identifier: GPL-3.0-or-later
#include "isp/link.h"

namespace gds {

namespace {

// The numbers of the protocol, named as the wire decoder names them.
constexpr int kCommandBits = 5;  // an instruction code is shifted in LSB first
constexpr int kIdBits = 8;       // the ID byte is shifted out LSB first
// A reply bit is read until kSettledPasses passes in a row found both their
// samples equal, or kMaxReplyPasses passes have been made.
constexpr int kSettledPasses = 4;
constexpr int kMaxReplyPasses = 21;

// Every line change reaches the cable, whether or not the line had that
// level already, and is followed by the line's wait.
void SetLine(IspLink& link, LineSet line, uint8_t on) {
  link.cable->Set(line, on != 0);
  LineDelay(link);
}

uint8_t SampleReply(IspLink& link) { return link.cable->Read().reply ? 1 : 0; }

void Step(IspLink& link, uint8_t mode, uint8_t data) {
  SetModeLine(link, mode);
  SetDataLine(link, data);
  ClockPulse(link);
}

}  // namespace

bool ProbeCable(IspLink& link) {
  Cable& cable = *link.cable;
  const int places = cable.Places();
  bool found = false;
  link.place = 0;
  for (int place = 0; place < places && !found; ++place) {
    link.place = place;
    cable.Choose(place);
    // The cable loops SenseOut back to SenseIn: the line must follow both
    // ways, or it is only an input that happens to read 1.
    cable.Set(SenseOut, true);
    if (cable.Read().sense_in) {
      cable.Set(SenseOut, false);
      if (!cable.Read().sense_in) found = true;
    }
  }
  // There are no waits in the probe: each read follows its set at once.
  cable.Rest();
  return found;
}

void WireDelay(IspLink& link, uint32_t ms) {
  if (link.cable->Wait(*link.time, ms)) link.ended = true;
}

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
  // The probe settles on a place and leaves every line low; whether it
  // found the cable is the caller's business (a device command has asked
  // before).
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
