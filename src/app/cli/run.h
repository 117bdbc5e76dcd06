// What the commands of gdsprog share: the command line as parsed, the
// settings, and the one way they speak to the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/cli/gdsprog.h"

namespace gds {

struct Options {
  std::string command;
  std::vector<std::string> args;
  SettingOverrides overrides;  // --cable, --sim-chip, --sim-file, --trace
  bool json = false;
  bool repeat = false;
  bool labels = false;
  bool mono = false;
  bool quiet = false;
};

struct Run {
  CliIo& io;
  Options options;
  Settings settings;
};

// Writes "gdsprog: " and `text` as one line on the error stream and returns
// `code`, so that a command can end with `return Fail(run, code, why)`.
int Fail(Run& run, int code, std::string_view text);
void Warn(Run& run, std::string_view text);

}  // namespace gds
