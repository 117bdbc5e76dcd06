// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/gpio_port.h"

#include <cerrno>

#include "cable/cable_list.h"
#include "cable/cables.h"
#include "cable/device_access.h"

namespace gds {

// Runs the cable over GPIO lines of one chip, with each change applied at once rather than queued.
// Construction opens the chip, sorts the mapped lines into outputs and inputs, and requests them;
// Set then writes all outputs together and Read samples all inputs together. The first failure
// goes through Fail, which closes the chip and clears held_, after which Set only records the
// wanted state and Read answers kFloatingSample. The rest lists the chips present and registers
// this cable type.
GpioPort::GpioPort(std::unique_ptr<GpioChip> chip, std::string path, const PinMap& pins, CableWarning warn)
    : chip_(std::move(chip)), path_(std::move(path)), pins_(pins), warn_(std::move(warn)) {
  held_ = Open();
  opened_ = held_;
}

GpioPort::~GpioPort() {
  if (held_) chip_->Close();
}

// held_ must be read for both the close and lost_ before it is cleared: lost_ records that the
// chip was held until this failure.
void GpioPort::Fail(const std::string& why) {
  if (held_) chip_->Close();
  lost_ = held_;
  held_ = false;
  if (warn_) warn_(why);
}

// Searches the pin map backwards, from offset to line name, so a message can say which signal is
// concerned; an unmapped offset gets its number alone.
std::string GpioPort::LineOf(unsigned offset) const {
  for (int line = 0; line < kLineCount; ++line) {
    if (pins_.lines[line].pin == static_cast<int>(offset)) {
      return "line " + std::to_string(offset) + " (" + kLineNames[line] + ")";
    }
  }
  return "line " + std::to_string(offset);
}

bool GpioPort::Open() {
  unsigned line_count = 0;
  std::string label;
  if (const GpioResult opened = chip_->Open(path_, line_count, label); !opened.ok()) {
    const int error = opened.error;
    std::string why = path_ + ": " + ErrorText(error);
    if (error == EACCES || error == EPERM) {
      const std::string group = GroupHint(path_);
      why += group.empty() ? ": only root may use it; a udev rule can give the GPIO chips to a group (see the README)"
                           : group;
    } else if (error == ENOENT || error == ENODEV || error == ENXIO) {
      why += " (no GPIO chip there; `ls /dev/gpiochip*` lists them)";
    }
    if (warn_) warn_(why);
    return false;
  }
  // Set before the lines are checked and requested, so that Fail closes the chip if one of those
  // steps goes wrong.
  held_ = true;
  for (int line = 0; line < kLineCount; ++line) {
    const int offset = pins_.lines[line].pin;
    if (offset == kNoPin) continue;
    // Offsets count from 0: on a chip with 54 lines, 53 is the last accepted and 54 is refused.
    if (static_cast<unsigned>(offset) >= line_count) {
      Fail(path_ + (label.empty() ? "" : " (" + label + ")") + " has " + std::to_string(line_count) +
           " lines: there is no " + LineOf(static_cast<unsigned>(offset)));
      return false;
    }
    (line < kDrivenLineCount ? output_lines_ : input_lines_).push_back(line);
  }
  // levels_ runs parallel to output_lines_, so both must keep the same order. Every driven line
  // starts low, as PinLevel translates that for its pin.
  for (const int line : output_lines_) levels_.push_back(PinLevel(pins_, static_cast<Line>(line), false));
  return Request(true) && Request(false);
}

bool GpioPort::Request(bool outputs) {
  const std::vector<int>& lines = outputs ? output_lines_ : input_lines_;
  if (lines.empty()) return true;
  std::vector<unsigned> offsets;
  for (const int line : lines) offsets.push_back(static_cast<unsigned>(pins_.lines[line].pin));
  // Preset so that an EBUSY from the request itself, with no particular line reported, still names
  // one.
  unsigned busy = offsets.front();
  const GpioResult requested =
      outputs ? chip_->RequestOutputs(offsets, levels_, busy) : chip_->RequestInputs(offsets, busy);
  if (requested.ok()) return true;
  const int error = requested.error;
  if (error == EBUSY) {
    Fail(path_ + " " + LineOf(busy) + " is busy: another program or a driver holds it");
  } else {
    Fail(path_ + ": cannot have " + LineOf(offsets.front()) + (offsets.size() > 1 ? " and the others" : "") + " (" +
         ErrorText(error) + ")");
  }
  return false;
}

void GpioPort::Set(LineSet lines, bool high) {
  // Recorded even without the chip, and for lines that have no pin; Read takes the state of
  // SenseOut from here.
  high_ = high_.With(lines & kDrivenLines, high);
  if (!held_) return;
  std::vector<int> next;
  for (const int line : output_lines_) {
    const Line each = static_cast<Line>(line);
    next.push_back(PinLevel(pins_, each, high_.Has(each)));
  }
  if (next == levels_) return;  // no pin changes
  if (const GpioResult set = chip_->SetOutputs(next); !set.ok()) {
    Fail(path_ + ": setting its lines failed (" + ErrorText(set.error) + ")");
    return;
  }
  // Only after a successful write, since the comparison above relies on levels_ being what the
  // pins were last given.
  levels_ = next;
}

LineSample GpioPort::Read() {
  if (!held_) return kFloatingSample;
  // A sample count that differs from input_lines_ is a failure too, reported as EIO, because the
  // loop below pairs the two by index.
  if (const GpioResult got = chip_->GetInputs(samples_); !got.ok() || samples_.size() != input_lines_.size()) {
    Fail(path_ + ": reading its lines failed (" + ErrorText(got.ok() ? EIO : got.error) + ")");
    return kFloatingSample;
  }
  // An input without a pin keeps this 1.
  uint8_t sense = 1;
  uint8_t reply = 1;
  for (size_t i = 0; i < input_lines_.size(); ++i) {
    const uint8_t level = samples_[i] != 0 ? 1 : 0;
    if (input_lines_[i] == static_cast<int>(Line::SenseIn)) sense = level;
    if (input_lines_[i] == static_cast<int>(Line::Reply)) reply = level;
  }
  return SampleFromPins(pins_, high_.Has(Line::SenseOut), sense, reply);
}

namespace {

// Accepts any text; a wrong path shows up when the chip is opened.
Status ReadChip(std::string_view value, CableChoice& choice) {
  choice.gpio_chip = value;
  return Status{};
}

constexpr CableSetting kGpioSettings[] = {
    {.variable = "GDS_GPIOCHIP", .help = "the GPIO chip (default /dev/gpiochip0)", .read = ReadChip},
};

// Opens each chip just long enough to read its label and line count, requesting no lines. One that
// cannot be opened is still listed, with the reason.
void ListChips(const CableSeams& seams, const DeviceFolders& folders, std::vector<SeenCable>& seen) {
  for (const std::string& path : NumberedNodes(folders.dev, "gpiochip")) {
    std::unique_ptr<GpioChip> chip = seams.gpio ? seams.gpio() : MakeLibGpiodChip();
    unsigned lines = 0;
    std::string label;
    const GpioResult opened = chip->Open(path, lines, label);
    chip->Close();
    seen.push_back({CableKind::Gpio, path,
                    !opened.ok() ? "cannot be opened (" + ErrorText(opened.error) + ")"
                                 : (label.empty() ? "" : label + ", ") + std::to_string(lines) + " lines"});
  }
}

// Returns a port even when opening failed; the port itself has then warned.
std::unique_ptr<Cable> MakeGpio(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                const CableSeams& seams) {
  return std::make_unique<GpioPort>(seams.gpio ? seams.gpio() : MakeLibGpiodChip(), choice.gpio_chip,
                                    PinsOf(choice), warn);
}

}  // namespace

constinit const CableType kGpioCable = {
    .kind = CableKind::Gpio,
    .name = "gpio",
    .summary = "a cable on the lines of a Linux GPIO chip",
    .settings = kGpioSettings,
    .port = {.variable = "GDS_GPIOCHIP", .device = "GPIO chip"},
    .pins = GpioPins,
    .list = ListChips,
    .make = MakeGpio,
};

}  // namespace gds
