#include "platform/cable_config.h"

#include "platform/no_cable_port.h"
#include "platform/sim_cable.h"
#include "platform/vcd_trace.h"

namespace gds {

namespace {

// The value of `name`, or null when it is unset or empty.
const char* Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Got(const std::string& value) { return " (got \"" + value + "\")"; }

}  // namespace

bool ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice, std::string& error) {
  choice = CableChoice{};
  if (const char* cable = Value(lookup, "GDS_CABLE")) {
    const std::string value = cable;
    if (value == "sim") {
      choice.kind = CableKind::Sim;
    } else if (value == "ppdev") {
      choice.kind = CableKind::Ppdev;
    } else if (value == "none") {
      choice.kind = CableKind::None;
    } else {
      error = "GDS_CABLE must be sim, ppdev or none" + Got(value);
      return false;
    }
  }
  // Checked whatever the cable, so that a typo never goes unnoticed.
  if (const char* chip = Value(lookup, "GDS_SIM_CHIP")) {
    const std::string value = chip;
    if (value == "22" || value == "18" || value == "14") {
      choice.sim_chip = std::stoi(value);
    } else if (value == "none") {
      choice.sim_chip = 0;
    } else {
      error = "GDS_SIM_CHIP must be 22, 18, 14 or none" + Got(value);
      return false;
    }
  }
  if (const char* file = Value(lookup, "GDS_SIM_FILE")) choice.sim_file = file;
  if (const char* trace = Value(lookup, "GDS_TRACE")) choice.trace_path = trace;
  constexpr const char* kParportVariables[3] = {"GDS_PARPORT0", "GDS_PARPORT1", "GDS_PARPORT2"};
  for (size_t i = 0; i < choice.parports.size(); ++i) {
    // Set, even to nothing, it is the user's word: empty takes the base away.
    if (const char* path = lookup(kParportVariables[i])) choice.parports[i] = PpdevDevice{path, false};
  }
  return true;
}

std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, CableWarning warn) {
  std::unique_ptr<PortIo> cable;
  switch (choice.kind) {
    case CableKind::Sim:
      cable = std::make_unique<SimCable>(time, choice.sim_chip, choice.sim_file, warn);
      break;
    case CableKind::Ppdev:
      cable = std::make_unique<PpdevPort>(choice.parports, warn);
      break;
    case CableKind::None:
      cable = std::make_unique<NoCablePort>();
      break;
  }
  if (choice.trace_path.empty()) return cable;
  std::string error;
  cable = WithWireTrace(std::move(cable), time, choice.trace_path, error);
  if (!error.empty() && warn) warn(error);
  return cable;
}

}  // namespace gds
