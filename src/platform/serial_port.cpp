#include "platform/serial_port.h"

namespace gds {

SerialPort::SerialPort(std::unique_ptr<ModemLines> lines, std::string name, const PinMap& pins, CableWarning warn)
    : lines_(std::move(lines)), name_(std::move(name)), pins_(pins), warn_(std::move(warn)) {
  if (!lines_) return;
  set_ = OutputsFor(0);
  if (const CableResult result = lines_->Set(set_); !result.ok()) Fail(result);
}

void SerialPort::Fail(const CableResult& result) {
  lines_.reset();
  if (warn_) warn_(result.error);
}

ModemOutputs SerialPort::OutputsFor(uint8_t data) const {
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

void SerialPort::Out(uint16_t address, uint8_t value) {
  if (address != kBase) return;
  const uint8_t before = data_;
  data_ = value;
  if (!lines_) return;
  const ModemOutputs outputs = OutputsFor(value);
  if (outputs == set_) return;  // no pin changes: nothing to send
  // The lines one register write changes may take two calls (DTR and RTS,
  // then the break): the clock's edge then comes last, after the lines it
  // samples.
  const ModemOutputs first = OutputsFor(static_cast<uint8_t>((value & ~ClockLine) | (before & ClockLine)));
  for (const ModemOutputs& step : {first, outputs}) {
    if (step == set_) continue;
    set_ = step;
    if (const CableResult result = lines_->Set(step); !result.ok()) return Fail(result);
  }
}

uint8_t SerialPort::In(uint16_t address) {
  if (!lines_) return 0xFF;
  if (address == kBase) return data_;
  if (address != kBase + kStatusOffset) return 0xFF;
  ModemInputs inputs;
  if (const CableResult result = lines_->Get(inputs); !result.ok()) {
    Fail(result);
    return 0xFF;
  }
  auto level = [&inputs](int pin) -> uint8_t {
    switch (pin) {
      case kSerialCts: return inputs.cts ? 0 : 1;
      case kSerialDsr: return inputs.dsr ? 0 : 1;
      case kSerialDcd: return inputs.dcd ? 0 : 1;
      case kSerialRi: return inputs.ri ? 0 : 1;
      default: return 1;
    }
  };
  return StatusFromPins(pins_, data_, level(pins_[CableLine::kSenseIn].pin), level(pins_[CableLine::kReply].pin));
}

}  // namespace gds
