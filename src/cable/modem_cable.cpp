#include "cable/modem_cable.h"

#include <utility>

namespace gds {
namespace {

constexpr uint16_t kCableBase = kPortBases[0];
// Status bits the cable does not drive read 1, as on an open port.
constexpr uint8_t kUnusedStatusBits = static_cast<uint8_t>(~(SenseIn | ReplyLine));

}  // namespace

ModemCable::ModemCable(ModemLines& lines, CableWarning warn) : lines_(lines), warn_(std::move(warn)) {}

ModemOutputs ModemCable::OutputsFor(uint8_t data) {
  return ModemOutputs{(data & DataLine) != 0, (data & ClockLine) != 0, (data & ModeLine) != 0};
}

void ModemCable::Failed(const std::string& why) {
  set_.reset();  // the levels are unknown now: the next change sets all three
  if (why.empty()) return;
  lost_ = true;
  if (!warned_ && warn_) warn_(why);
  warned_ = true;
}

uint8_t ModemCable::In(uint16_t address) {
  if (address == kCableBase) return data_;
  if (address != kCableBase + kStatusOffset) return 0xFF;
  std::string why;
  // A port not reached (none chosen yet, or gone) has no cable: the
  // presence loop stays open.
  const std::optional<ModemInputs> inputs = lines_.Get(why);
  if (!inputs) {
    Failed(why);
    return 0xFF;
  }
  warned_ = lost_ = false;
  uint8_t status = kUnusedStatusBits;
  if ((data_ & SenseOut) != 0) status |= SenseIn;
  if (inputs->cts) status |= ReplyLine;
  return status;
}

void ModemCable::Out(uint16_t address, uint8_t value) {
  if (address != kCableBase) return;
  data_ = value;
  const ModemOutputs outputs = OutputsFor(value);
  if (set_ == outputs) return;
  std::string why;
  if (lines_.Set(outputs, why)) {
    set_ = outputs;
    warned_ = lost_ = false;
  } else {
    Failed(why);
  }
}

std::string ModemCable::Describe() const { return "Cable: " + lines_.Name(); }

}  // namespace gds
