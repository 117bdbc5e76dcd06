#include "app/settings.h"

#include <cstdlib>
#include <optional>

#include "os/files.h"

namespace gds {
namespace {

// A setting that names a file we open must not name a FIFO, a device or a
// folder: opening one would wait for a writer for ever, or write where no
// file of ours belongs. Checked without opening anything.
Status CheckRegularFile(const char* variable, const std::string& path) {
  if (path.empty()) return Status{};
  if (const std::optional<std::string> what = NotARegularFile(path)) {
    return Status::Failed(std::string(variable) + " must name a regular file: \"" + path + "\" " + *what);
  }
  return Status{};
}

}  // namespace

Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings) {
  settings = Settings{};
  const char* scale = lookup("GDS_SCALE");
  if (scale != nullptr) settings.scale = scale;
  if (Status parsed = ParseCableEnvironment(lookup, settings.cable); !parsed.ok) return parsed;
  if (Status sim_file = CheckRegularFile("GDS_SIM_FILE", settings.cable.sim_file); !sim_file.ok) return sim_file;
  return CheckRegularFile("GDS_TRACE", settings.cable.trace_path);
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace gds
