// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <string_view>

#include "app/settings.h"

namespace gds {

namespace {

// Turns gdsedit's parameters into a CommandLine in one pass and builds the help text. Both walk
// this one table, so a row added here is accepted and listed alike. Parsing itself prints nothing
// and opens nothing: the caller acts on the returned action.
constexpr EditorOption kEditorOptions[] = {
    {.name = "--help", .short_name = "-h", .action = EditorAction::Help, .help = "this help, without opening a window"},
    {.name = "--version", .short_name = "-V", .action = EditorAction::Version, .help = "the version"},
};

// Text already at or over the width comes back whole, with no space added. "-h, --help" has 10
// characters, so a width of 18 adds 8 spaces.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), ' ');
  return text;
}

}  // namespace

std::span<const EditorOption> EditorOptions() { return kEditorOptions; }

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool only_names = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view parameter = argv[i];
    // Only the first "--" is a separator; a second one is taken as a name.
    if (!only_names && parameter == "--") {
      only_names = true;
      continue;
    }
    // A lone "-" fails the size test and so counts as a name.
    if (!only_names && parameter.size() > 1 && parameter[0] == '-') {
      const EditorOption* found = nullptr;
      for (const EditorOption& option : kEditorOptions) {
        if (parameter == option.name || parameter == option.short_name) found = &option;
      }
      // Returns at once, so an unknown option overrides a help or version request before it.
      if (found == nullptr) {
        line.action = EditorAction::BadUsage;
        line.error = "gdsedit: unknown option " + std::string(parameter) + "; see gdsedit --help";
        return line;
      }
      // The first of help and version wins; the window never opens.
      if (line.action == EditorAction::Run) line.action = found->action;
      continue;
    }
    // After "--", M is a file name and no longer the colour scheme.
    if (!only_names && (parameter == "M" || parameter == "m")) {
      line.monochrome = true;
    } else if (!parameter.empty() && !line.design_file) {
      line.design_file = std::string(parameter);
    }
  }
  return line;
}

std::string EditorHelpText() {
  std::string help =
      "Usage: gdsedit [M|m] [FILE.GDS]\n"
      "       gdsedit [OPTION]\n"
      "The editor and in-system programmer for ispGDS switch-matrix chips, in a window of its own.\n"
      "\n"
      "  M, m              the monochrome colour scheme\n"
      "  FILE.GDS          load this design file once the window is open (after --, a name\n"
      "                    that begins with -)\n";
  for (const EditorOption& option : kEditorOptions) {
    help += "  " + Padded(std::string(option.short_name) + ", " + option.name, 18) + option.help + "\n";
  }
  help += "\nSettings, from the environment:\n";
  for (const SettingVariable& variable : SettingVariables()) {
    if (variable.gdsprog_only) continue;
    help += "  " + Padded(variable.name, 18) + variable.help + "\n";
  }
  help += "\nSee gdsedit(1).\n";
  return help;
}

}  // namespace gds
