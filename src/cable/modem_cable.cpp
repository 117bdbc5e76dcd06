// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/modem_cable.h"

#include <utility>

namespace gds {
namespace {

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
  bool Opened() const override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<ModemLines> MakeAbsentModemLines(std::string name) {
  return std::make_unique<AbsentModemLines>(std::move(name));
}

ModemCable::ModemCable(ModemLines& lines, CableWarning warn, const PinMap& pins)
    : lines_(lines), warn_(std::move(warn)), pins_(pins) {
  Send(OutputsFor(LineSet{}));
}

ModemOutputs ModemCable::OutputsFor(LineSet high) const {
  ModemOutputs outputs;
  for (int line = 0; line < kDrivenLineCount; ++line) {
    const Line each = static_cast<Line>(line);
    const bool asserted = PinLevel(pins_, each, high.Has(each)) == 0;  // a low pin is an asserted signal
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

LineSample ModemCable::Read() {
  // Without a port the presence loop stays open: no cable.
  const Result<std::optional<ModemInputs>> got = lines_.Get();
  if (!got.ok() || !got->has_value()) {
    Failed(got.ok() ? Status{} : got.status());
    return kFloatingSample;
  }
  const ModemInputs& inputs = **got;
  warned_ = lost_ = false;
  return SampleFromPins(pins_, high_.Has(Line::SenseOut), LevelOf(inputs, pins_[Line::SenseIn].pin),
                        LevelOf(inputs, pins_[Line::Reply].pin));
}

void ModemCable::Set(LineSet lines, bool high) {
  const LineSet before = high_;
  high_ = high_.With(lines & kDrivenLines, high);
  const ModemOutputs outputs = OutputsFor(high_);
  if (set_ == outputs) return;
  // The clock's edge after the lines it samples.
  const ModemOutputs first = OutputsFor(high_.With(ClockLine, before.Has(Line::Clock)));
  if (set_ && first != *set_ && first != outputs && !Send(first)) return;
  Send(outputs);
}

std::string ModemCable::Describe() const { return "Cable: " + lines_.Name(); }

}  // namespace gds
