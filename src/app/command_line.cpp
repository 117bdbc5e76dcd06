#include "app/command_line.h"

#include <string_view>

namespace gds {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view parameter = argv[i];
    if (parameter == "M" || parameter == "m") {
      line.monochrome = true;
    } else if (!parameter.empty() && !line.design_file) {
      line.design_file = std::string(parameter);
    }
  }
  return line;
}

}  // namespace gds
