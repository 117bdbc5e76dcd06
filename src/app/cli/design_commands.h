// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on design files alone: convert and diff.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

#include "app/cli/design_files.h"
#include "app/cli/run.h"

namespace gds {

int ConvertCommand(Run& run);
int DiffCommand(Run& run);

// A file named by one of the command's arguments, and what it holds.
struct InputFile {
  DesignPlace place;
  FileContents contents;
};

// Reads the command's `index`th argument, with exit codes: 0, or after
// saying why 1 for a name without a readable format and 2 for a file that
// cannot be read or is not a design. Its warnings are said as `use` (what
// the command takes of it: the design, or the image) makes them matter.
int ReadArgument(Run& run, size_t index, FormatHolds use, InputFile& input);

// The JSON object a command prints: `object` with its exit code.
int PrintJson(Run& run, nlohmann::json object, int code);

}  // namespace gds
