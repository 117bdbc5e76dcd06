#include "app/settings.h"

#include <cstdlib>

namespace gds {

Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings) {
  settings = Settings{};
  const char* scale = lookup("GDS_SCALE");
  if (scale != nullptr) settings.scale = scale;
  return ParseCableEnvironment(lookup, settings.cable);
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace gds
