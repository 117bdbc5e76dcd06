/*
 * Makes GPIO lines answer as parallel-port registers: a byte written at the base address becomes
 * levels on the driven lines, and a status read is built from the input lines. The constructor
 * claims the chip and every mapped line, and held_ tells whether that worked. A later chip error
 * goes through Fail, after which writes reach no line and reads give 0xFF. levels_ mirrors what
 * the outputs carry, so a write touches only lines that change.
 */
#include "platform/gpio_port.h"

#include <cerrno>

#include "platform/device_access.h"

namespace gds {

namespace {

std::string LineOf(int line, int offset) {
  return "line " + std::to_string(offset) + " (" + kLineNames[line] + ")";
}

}  // namespace

GpioPort::GpioPort(std::unique_ptr<GpioChip> chip, std::string path, const PinMap& pins, CableWarning warn)
    : chip_(std::move(chip)), path_(std::move(path)), pins_(pins), warn_(std::move(warn)) {
  held_ = Open();
}

GpioPort::~GpioPort() {
  if (held_) chip_->Close();
}

// Clearing held_ keeps the destructor from closing the chip again, and makes later calls to In and
// Out return early, so one failure warns once.
void GpioPort::Fail(const std::string& why) {
  if (held_) chip_->Close();
  held_ = false;
  if (warn_) warn_(why);
}

bool GpioPort::Open() {
  unsigned line_count = 0;
  std::string label;
  if (const int error = chip_->Open(path_, line_count, label); error != 0) {
    std::string why = path_ + ": " + ErrorText(error);
    if (error == EACCES || error == EPERM) {
      const std::string group = GroupHint(path_);
      why += group.empty() ? ": only root may use it; a udev rule can give the GPIO chips to a group (see the README)"
                           : group;
    } else if (error == ENOENT || error == ENODEV || error == ENXIO) {
      why += " (no GPIO chip there; `gdsprog cables` lists them)";
    }
    if (warn_) warn_(why);
    return false;
  }
  // Set before the lines are claimed, because Fail closes the chip only while held_ is true.
  held_ = true;
  for (int line = 0; line < kCableLines; ++line) {
    const int offset = pins_.lines[line].pin;
    // Offsets count from 0: on a chip of 54 lines, 53 passes and 54 is refused. All are checked
    // before any line is requested, so a bad map drives nothing.
    if (offset != kNoPin && static_cast<unsigned>(offset) >= line_count) {
      Fail(path_ + " (" + label + ") has " + std::to_string(line_count) + " lines: there is no " +
           LineOf(line, offset));
      return false;
    }
  }
  // The outputs are claimed at the levels of a zero byte, which gives the first Out a true state
  // to compare with.
  levels_ = DrivenLevels(pins_, 0);
  for (int line = 0; line < kCableLines; ++line) {
    const int offset = pins_.lines[line].pin;
    if (offset == kNoPin) continue;
    const int error = line < kDrivenLines ? chip_->RequestOutput(static_cast<unsigned>(offset), levels_[line])
                                          : chip_->RequestInput(static_cast<unsigned>(offset));
    if (error == 0) continue;
    if (error == EBUSY) {
      Fail(path_ + " " + LineOf(line, offset) + " is busy: another program or a driver holds it");
    } else {
      Fail(path_ + ": cannot have " + LineOf(line, offset) + " (" + ErrorText(error) + ")");
    }
    return false;
  }
  return true;
}

void GpioPort::Out(uint16_t address, uint8_t value) {
  if (address != kBase) return;
  data_ = value;
  if (!held_) return;
  const auto levels = DrivenLevels(pins_, value);
  for (int line = 0; line < kDrivenLines; ++line) {
    const int offset = pins_.lines[line].pin;
    if (offset == kNoPin || levels[line] == levels_[line]) continue;
    if (const int error = chip_->Set(static_cast<unsigned>(offset), levels[line]); error != 0) {
      return Fail(path_ + ": setting " + LineOf(line, offset) + " failed (" + ErrorText(error) + ")");
    }
    // Updated only once the chip has accepted the level.
    levels_[line] = levels[line];
  }
}

// An unmapped line reads as 1. Once ok is false the chip is closed, so a second read must not
// reach it.
int GpioPort::Level(CableLine line, bool& ok) {
  const int offset = pins_[line].pin;
  if (offset == kNoPin || !ok) return 1;
  int level = 1;
  if (const int error = chip_->Get(static_cast<unsigned>(offset), level); error != 0) {
    Fail(path_ + ": reading " + LineOf(static_cast<int>(line), offset) + " failed (" + ErrorText(error) + ")");
    ok = false;
  }
  return level;
}

uint8_t GpioPort::In(uint16_t address) {
  if (!held_) return 0xFF;
  if (address == kBase) return data_;
  if (address != kBase + kStatusOffset) return 0xFF;
  bool ok = true;
  const int sense = pins_.sense_loop ? 1 : Level(CableLine::kSenseIn, ok);
  const int reply = Level(CableLine::kReply, ok);
  if (!ok) return 0xFF;
  return StatusFromPins(pins_, data_, static_cast<uint8_t>(sense != 0), static_cast<uint8_t>(reply != 0));
}

}  // namespace gds
