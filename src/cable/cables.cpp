// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/cables.h"

#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "cable/vcd_trace.h"
#include "core/device.h"
#include "core/word_list.h"
#include "isp/link.h"
#if defined(__EMSCRIPTEN__)
#include "cable/web_serial.h"
#else
#include "cable/tty_modem_lines.h"
#endif

namespace gds {

namespace {

PinMap PinsOf(const CableChoice& choice) {
  if (choice.pins) return *choice.pins;
  const CableType& type = CableTypeOf(choice.kind);
  return type.pins != nullptr ? type.pins().defaults : PinMap{};
}

std::unique_ptr<Cable> MakeSim(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                const CableSeams&) {
  auto cable = std::make_unique<SimCable>(time, choice.sim_chip, choice.sim_file, warn, choice.state_folder);
  if (!choice.sim_chip_named) cable->TakeSizeFromCommands();
  if (choice.sim_fast) cable->KeepWireTime();
  return cable;
}

#if defined(__EMSCRIPTEN__)
std::unique_ptr<Cable> MakeWebSerial(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                      const CableSeams&) {
  return MakeWebSerialCable(warn, PinsOf(choice));
}
#else
std::unique_ptr<Cable> MakePpdev(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                  const CableSeams& seams) {
  return std::make_unique<PpdevPort>(choice.parports, warn, seams.ppdev);
}

std::unique_ptr<Cable> MakeFtdi(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                 const CableSeams& seams) {
  return std::make_unique<FtdiPort>(seams.ftdi ? seams.ftdi() : MakeLibFtdiBus(), choice.ftdi, PinsOf(choice), time,
                                    warn);
}

std::unique_ptr<Cable> MakeSerial(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                   const CableSeams& seams) {
  Result<std::unique_ptr<ModemLines>> opened =
      seams.serial ? seams.serial(choice.serial_port) : OpenTtyModemLines(choice.serial_port);
  if (!opened.ok() && warn) warn(opened.error());
  std::unique_ptr<ModemLines> lines = opened.ok() ? std::move(*opened) : MakeAbsentModemLines(choice.serial_port);
  return std::make_unique<OwningModemCable>(std::move(lines), warn, PinsOf(choice));
}

std::unique_ptr<Cable> MakeGpio(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                 const CableSeams& seams) {
  return std::make_unique<GpioPort>(seams.gpio ? seams.gpio() : MakeLibGpiodChip(), choice.gpio_chip,
                                    PinsOf(choice), warn);
}
#endif

std::unique_ptr<Cable> MakeNone(const CableChoice&, Timebase&, const CableWarning&, const CableSeams&) {
  return std::make_unique<NoCablePort>();
}

// A web page cannot reach a parallel port, a USB adapter or a GPIO chip,
// but it can reach the serial adapter the user chooses on it.
constexpr CableType kCableTypes[] = {
#if defined(__EMSCRIPTEN__)
    {CableKind::Sim, "sim", "a simulated cable with a simulated chip (GDS_SIM_CHIP, GDS_SIM_FILE)", nullptr, MakeSim},
    {CableKind::WebSerial, "serial",
     "a cable on the modem lines of a serial adapter, through the page's Web Serial (GDS_PINS)", SerialPins,
     MakeWebSerial},
#else
    {CableKind::Auto, "auto",
     "the first parallel port whose cable answers its presence loop, else the simulated cable", nullptr,
     MakeAutoCable},
    {CableKind::Sim, "sim", "a simulated cable with a simulated chip (GDS_SIM_CHIP, GDS_SIM_FILE)", nullptr, MakeSim},
    {CableKind::Ppdev, "ppdev", "a cable on a parallel port, through Linux's ppdev (GDS_PARPORT0..2)", nullptr,
     MakePpdev},
    {CableKind::Ftdi, "ftdi", "a cable on an FTDI USB adapter in synchronous bit-bang mode (GDS_FTDI, GDS_PINS)",
     FtdiPins, MakeFtdi},
    {CableKind::Serial, "serial", "a cable on the modem lines of a serial port (GDS_SERIAL, GDS_PINS)", SerialPins,
     MakeSerial},
    {CableKind::Gpio, "gpio", "a cable on the lines of a Linux GPIO chip (GDS_GPIOCHIP, GDS_PINS)", GpioPins,
     MakeGpio},
#endif
    {CableKind::None, "none", "no cable at all", nullptr, MakeNone},
};

// The value of `name`, or null when it is unset or empty.
const char* Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Got(const std::string& value) { return " (got \"" + value + "\")"; }

// "auto, sim, ppdev, ... or none", from the table.
std::string CableNames() {
  std::vector<std::string> names;
  for (const CableType& type : CableTypes()) names.emplace_back(type.name);
  return JoinedList(names, " or ");
}

}  // namespace

std::span<const CableType> CableTypes() { return kCableTypes; }

const CableType& CableTypeOf(CableKind kind) {
  for (const CableType& type : kCableTypes) {
    if (type.kind == kind) return type;
  }
  return kCableTypes[0];
}

Status ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice) {
  choice = CableChoice{};
  choice.kind = CableTypes().front().kind;
  if (const char* cable = Value(lookup, "GDS_CABLE")) {
    const std::string value = cable;
    const CableType* found = nullptr;
    for (const CableType& type : CableTypes()) {
      if (value == type.name) found = &type;
    }
    if (found == nullptr) return Status::Failed("GDS_CABLE must be " + CableNames() + Got(value));
    choice.kind = found->kind;
  }
  // Checked whatever the cable, so that a typo never goes unnoticed.
  if (const char* chip = Value(lookup, "GDS_SIM_CHIP")) {
    const std::string value = chip;
    std::string sizes;
    bool known = value == "none";
    choice.sim_chip = 0;
    for (const Device& device : Devices()) {
      const std::string size = std::to_string(device.device_type);
      sizes += size + (&device == &Devices().back() ? " " : ", ");
      if (value == size) {
        choice.sim_chip = device.device_type;
        known = true;
      }
    }
    if (!known) return Status::Failed("GDS_SIM_CHIP must be " + sizes + "or none" + Got(value));
    choice.sim_chip_named = true;
  }
  if (const char* fast = Value(lookup, "GDS_SIM_FAST")) {
    const std::string value = fast;
    if (value != "0" && value != "1") return Status::Failed("GDS_SIM_FAST must be 0 or 1" + Got(value));
    choice.sim_fast = value == "1";
  }
  if (const char* ftdi = Value(lookup, "GDS_FTDI")) {
    if (Status parsed = ParseFtdiSelector(ftdi, choice.ftdi); !parsed.ok()) return parsed;
  }
  // A pin map means something only to the cable it is for.
  const CableType& type = CableTypeOf(choice.kind);
  if (const char* pins = Value(lookup, "GDS_PINS"); pins != nullptr && type.pins != nullptr) {
    PinMap map;
    if (Status parsed = ParsePinMap(pins, type.pins(), map); !parsed.ok()) return parsed;
    choice.pins = map;
  }
  if (const char* serial = Value(lookup, "GDS_SERIAL")) choice.serial_port = serial;
  if (const char* gpio = Value(lookup, "GDS_GPIOCHIP")) choice.gpio_chip = gpio;
  if (const char* file = Value(lookup, "GDS_SIM_FILE")) choice.sim_file = file;
  if (const char* trace = Value(lookup, "GDS_TRACE")) choice.trace_path = trace;
  constexpr const char* kParportVariables[3] = {"GDS_PARPORT0", "GDS_PARPORT1", "GDS_PARPORT2"};
  for (size_t i = 0; i < choice.parports.size(); ++i) {
    // Set, even to nothing, it is the user's word: empty takes the base away.
    if (const char* path = lookup(kParportVariables[i])) choice.parports[i] = PpdevDevice{path, false};
  }
  return Status{};
}

std::unique_ptr<Cable> MakeAutoCable(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                      const CableSeams& seams) {
#if !defined(__EMSCRIPTEN__)
  // Unasked, a port that is not there is no fault.
  std::array<PpdevDevice, 3> parports = choice.parports;
  for (PpdevDevice& device : parports) device.optional = true;
  auto ppdev = std::make_unique<PpdevPort>(parports, warn, seams.ppdev);
  IspLink link{ppdev.get(), &time};
  if (ProbeCable(link)) return ppdev;
#endif
  return MakeSim(choice, time, warn, seams);
}

const char* CableNameMade(const CableChoice& choice, const Cable& made) {
  if (choice.kind != CableKind::Auto) return CableTypeOf(choice.kind).name;
  const Cable* cable = &made;
  if (const auto* trace = dynamic_cast<const VcdTracePort*>(cable)) cable = &trace->Inner();
#if !defined(__EMSCRIPTEN__)
  if (dynamic_cast<const PpdevPort*>(cable) != nullptr) return CableTypeOf(CableKind::Ppdev).name;
#endif
  return CableTypeOf(CableKind::Sim).name;
}

std::unique_ptr<Cable> MakeCableOn(const CableSeams& seams, const CableChoice& choice, Timebase& time,
                                    const CableWarning& warn) {
  std::unique_ptr<Cable> cable = CableTypeOf(choice.kind).make(choice, time, warn, seams);
  if (choice.trace_path.empty()) return cable;
  return WithWireTrace(std::move(cable), time, choice.trace_path, warn);
}

std::unique_ptr<Cable> MakeCable(const CableChoice& choice, Timebase& time, const CableWarning& warn) {
  return MakeCableOn(CableSeams{}, choice, time, warn);
}

}  // namespace gds
