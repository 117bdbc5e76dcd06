#include "cable/cables.h"

#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "cable/vcd_trace.h"
#include "core/device.h"
#if defined(__EMSCRIPTEN__)
#include "cable/web_serial.h"
#endif

namespace gds {

namespace {

std::unique_ptr<PortIo> MakeSim(const CableChoice& choice, Timebase& time, const CableWarning& warn) {
  return std::make_unique<SimCable>(time, choice.sim_chip, choice.sim_file, warn);
}

#if defined(__EMSCRIPTEN__)
std::unique_ptr<PortIo> MakeWebSerial(const CableChoice&, Timebase&, const CableWarning& warn) {
  return MakeWebSerialCable(warn);
}
#else
std::unique_ptr<PortIo> MakePpdev(const CableChoice& choice, Timebase&, const CableWarning& warn) {
  return std::make_unique<PpdevPort>(choice.parports, warn);
}
#endif

std::unique_ptr<PortIo> MakeNone(const CableChoice&, Timebase&, const CableWarning&) {
  return std::make_unique<NoCablePort>();
}

// A web page cannot reach a parallel port, but it can reach the serial
// adapter the user chooses on it.
constexpr CableType kCableTypes[] = {
    {CableKind::Sim, "sim", "a simulated cable with a simulated chip (GDS_SIM_CHIP, GDS_SIM_FILE)", MakeSim},
#if defined(__EMSCRIPTEN__)
    {CableKind::WebSerial, "serial", "a cable on the modem lines of a serial adapter, through the page's Web Serial",
     MakeWebSerial},
#else
    {CableKind::Ppdev, "ppdev", "a cable on a parallel port, through Linux's ppdev (GDS_PARPORT0..2)", MakePpdev},
#endif
    {CableKind::None, "none", "no cable at all", MakeNone},
};

// The value of `name`, or null when it is unset or empty.
const char* Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Got(const std::string& value) { return " (got \"" + value + "\")"; }

// "sim, ppdev or none", from the table.
std::string CableNames() {
  std::string names;
  const std::span<const CableType> types = CableTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) names += i + 1 == types.size() ? " or " : ", ";
    names += types[i].name;
  }
  return names;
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
  }
  if (const char* file = Value(lookup, "GDS_SIM_FILE")) choice.sim_file = file;
  if (const char* trace = Value(lookup, "GDS_TRACE")) choice.trace_path = trace;
  constexpr const char* kParportVariables[3] = {"GDS_PARPORT0", "GDS_PARPORT1", "GDS_PARPORT2"};
  for (size_t i = 0; i < choice.parports.size(); ++i) {
    // Set, even to nothing, it is the user's word: empty takes the base away.
    if (const char* path = lookup(kParportVariables[i])) choice.parports[i] = PpdevDevice{path, false};
  }
  return Status{};
}

std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, const CableWarning& warn) {
  std::unique_ptr<PortIo> cable = CableTypeOf(choice.kind).make(choice, time, warn);
  if (choice.trace_path.empty()) return cable;
  return WithWireTrace(std::move(cable), time, choice.trace_path, warn);
}

}  // namespace gds
