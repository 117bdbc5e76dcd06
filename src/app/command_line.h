// What the command line asks for: the monochrome scheme ("M" or "m") and a
// design file to open at start, in either order, as a file manager or a
// user's shell passes them. Anything else is a design file's name; an
// empty parameter and any after the first name are ignored.
#pragma once

#include <optional>
#include <string>

namespace gds {

struct CommandLine {
  bool monochrome = false;
  std::optional<std::string> design_file;  // as given, UTF-8 like the file system's names
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace gds
