// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line asks for: the monochrome scheme ("M" or "m") and a
// design file to open at start, in either order, as a file manager or a
// user's shell passes them; or, before any window opens, the help or the
// version. A parameter that begins with "-" is an option from the table
// below, and any other is bad usage; after "--" every parameter is a name,
// so that a file whose name begins with "-" can still be opened. An empty
// parameter and any name after the first are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace gds {

enum class EditorAction : uint8_t {
  Run,       // open the window
  Help,      // print the usage and end with 0
  Version,   // print the version and end with 0
  BadUsage,  // print `error` and end with 1
};

struct CommandLine {
  EditorAction action = EditorAction::Run;
  bool monochrome = false;
  std::optional<std::string> design_file;  // as given, UTF-8 like the file system's names
  std::string error;                       // one line, for BadUsage
};

// One row per option of gdsedit: what the parser takes, what --help and
// gdsedit(1) list.
struct EditorOption {
  const char* name;        // "--help"
  const char* short_name;  // "-h"
  EditorAction action;
  const char* help;        // one line for --help
};
std::span<const EditorOption> EditorOptions();

CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help prints: the usage, the options of the table, the GDS_
// settings of the settings table.
std::string EditorHelpText();

}  // namespace gds
