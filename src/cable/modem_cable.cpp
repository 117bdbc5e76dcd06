// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/modem_cable.h"

#include <utility>

namespace gds {
namespace {

constexpr uint16_t kCableBase = kPortBases[0];

// The level of an input pin: a deasserted signal is a high pin. A pin the
// map does not use reads high, as an open input does.
uint8_t LevelOf(const ModemInputs& inputs, int pin) {
  switch (pin) {
    case kSerialCts: return inputs.cts ? 0 : 1;
    case kSerialDsr: return inputs.dsr ? 0 : 1;
    case kSerialDcd: return inputs.dcd ? 0 : 1;
    case kSerialRi: return inputs.ri ? 0 : 1;
    default: return 1;
  }
}

// A port that could not be opened: nothing to set, and no cable to read.
class AbsentModemLines : public ModemLines {
 public:
  explicit AbsentModemLines(std::string name) : name_(std::move(name)) {}
  Status Set(const ModemOutputs&) override { return Status{}; }
  Result<std::optional<ModemInputs>> Get() override { return std::optional<ModemInputs>{}; }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<ModemLines> MakeAbsentModemLines(std::string name) {
  return std::make_unique<AbsentModemLines>(std::move(name));
}

ModemCable::ModemCable(ModemLines& lines, CableWarning warn, const PinMap& pins)
    : lines_(lines), warn_(std::move(warn)), pins_(pins) {
  Send(OutputsFor(0));
}

ModemOutputs ModemCable::OutputsFor(uint8_t data) const {
  const auto levels = DrivenLevels(pins_, data);
  ModemOutputs outputs;
  for (int line = 0; line < kDrivenLines; ++line) {
    const bool asserted = levels[line] == 0;  // a low pin is an asserted signal
    switch (pins_.lines[line].pin) {
      case kSerialDtr: outputs.dtr = asserted; break;
      case kSerialRts: outputs.rts = asserted; break;
      case kSerialTxd: outputs.brk = asserted; break;
      default: break;  // not wired
    }
  }
  return outputs;
}

void ModemCable::Failed(const Status& failed) {
  set_.reset();  // the levels are unknown now: the next change sets all three
  if (failed.ok()) return;
  lost_ = true;
  if (!warned_ && warn_) warn_(failed.error());
  warned_ = true;
}

bool ModemCable::Send(const ModemOutputs& outputs) {
  if (const Status set = lines_.Set(outputs); !set.ok()) {
    Failed(set);
    return false;
  }
  set_ = outputs;
  warned_ = lost_ = false;
  return true;
}

uint8_t ModemCable::In(uint16_t address) {
  if (address == kCableBase) return data_;
  if (address != kCableBase + kStatusOffset) return 0xFF;
  // Without a port the presence loop stays open: no cable.
  const Result<std::optional<ModemInputs>> got = lines_.Get();
  if (!got.ok() || !got->has_value()) {
    Failed(got.ok() ? Status{} : got.status());
    return 0xFF;
  }
  const ModemInputs& inputs = **got;
  warned_ = lost_ = false;
  return StatusFromPins(pins_, data_, LevelOf(inputs, pins_[CableLine::kSenseIn].pin),
                        LevelOf(inputs, pins_[CableLine::kReply].pin));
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
