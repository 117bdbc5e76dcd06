#include "cable/modem_cable.h"

#include <utility>

namespace gds {
namespace {

constexpr uint16_t kCableBase = kPortBases[0];
// Status bits the cable does not drive read 1, as open inputs do.
constexpr uint8_t kUnusedStatusBits = static_cast<uint8_t>(~(SenseIn | ReplyLine));

}  // namespace

ModemCable::ModemCable(ModemLines& lines, CableWarning warn) : lines_(lines), warn_(std::move(warn)) {
  Send(OutputsFor(0));
}

ModemOutputs ModemCable::OutputsFor(uint8_t data) {
  // A low pin is an asserted signal.
  return ModemOutputs{(data & DataLine) == 0, (data & ClockLine) == 0, (data & ModeLine) == 0};
}

void ModemCable::Failed(const std::string& why) {
  set_.reset();  // the levels are unknown now: the next change sets all three
  if (why.empty()) return;
  lost_ = true;
  if (!warned_ && warn_) warn_(why);
  warned_ = true;
}

bool ModemCable::Send(const ModemOutputs& outputs) {
  std::string why;
  if (!lines_.Set(outputs, why)) {
    Failed(why);
    return false;
  }
  set_ = outputs;
  warned_ = lost_ = false;
  return true;
}

uint8_t ModemCable::In(uint16_t address) {
  if (address == kCableBase) return data_;
  if (address != kCableBase + kStatusOffset) return 0xFF;
  std::string why;
  // Without a port the presence loop stays open: no cable.
  const std::optional<ModemInputs> inputs = lines_.Get(why);
  if (!inputs) {
    Failed(why);
    return 0xFF;
  }
  warned_ = lost_ = false;
  uint8_t status = kUnusedStatusBits;
  if ((data_ & SenseOut) != 0) status |= SenseIn;
  if (!inputs->cts) status |= ReplyLine;  // a deasserted CTS is a high pin
  return status;
}

void ModemCable::Out(uint16_t address, uint8_t value) {
  if (address != kCableBase) return;
  const uint8_t before = data_;
  data_ = value;
  const ModemOutputs outputs = OutputsFor(value);
  if (set_ == outputs) return;
  // The clock's edge after the lines it samples.
  const ModemOutputs first = OutputsFor(static_cast<uint8_t>((value & ~ClockLine) | (before & ClockLine)));
  if (set_ && first != *set_ && first != outputs && !Send(first)) return;
  Send(outputs);
}

std::string ModemCable::Describe() const { return "Cable: " + lines_.Name(); }

}  // namespace gds
