#include "app/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace gds {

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

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace gds
