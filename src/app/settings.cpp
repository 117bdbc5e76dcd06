#include "app/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace gds {

namespace {

constexpr SettingOption kSettingOptions[] = {
    {"--cable", "GDS_CABLE", "NAME", "which cable, from the list below (default: GDS_CABLE, else the first)"},
    {"--sim-chip", "GDS_SIM_CHIP", "SIZE", "the simulated chip: 22, 18, 14 or none (GDS_SIM_CHIP)"},
    {"--sim-file", "GDS_SIM_FILE", "FILE", "where the simulated chip keeps its cells (GDS_SIM_FILE)"},
    {"--trace", "GDS_TRACE", "FILE.vcd", "record the wire as a trace (GDS_TRACE)"},
};

}  // namespace

Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings) {
  settings = Settings{};
  const char* scale = lookup("GDS_SCALE");
  if (scale != nullptr) settings.scale = scale;
  const char* verbose = lookup("GDS_VERBOSE");
  settings.verbose = verbose != nullptr && std::strcmp(verbose, "1") == 0;
  if (const char* present = lookup("GDS_PRESENT"); present != nullptr && *present != '\0') {
    settings.renderer = std::strcmp(present, "renderer") == 0;
    if (!settings.renderer && std::strcmp(present, "surface") != 0) {
      return Status::Failed(std::string("GDS_PRESENT must be surface or renderer (got \"") + present + "\")");
    }
  }
  return ParseCableEnvironment(lookup, settings.cable);
}

std::span<const SettingOption> SettingOptions() { return kSettingOptions; }

Status ReadSettings(const EnvironmentLookup& lookup, const SettingOverrides& overrides, Settings& settings) {
  const EnvironmentLookup layered = [&](const char* name) -> const char* {
    const auto given = overrides.find(name);
    return given != overrides.end() ? given->second.c_str() : lookup(name);
  };
  Status status = ReadSettings(layered, settings);
  if (status.ok) return status;
  // The checks name the variable first ("GDS_CABLE must be ..."); the user
  // typed the option.
  for (const SettingOption& option : kSettingOptions) {
    const std::string variable = std::string(option.variable) + " ";
    if (overrides.count(option.variable) != 0 && status.error.starts_with(variable)) {
      status.error = option.option + status.error.substr(variable.size() - 1);
    }
  }
  return status;
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace gds
