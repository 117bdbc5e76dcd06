// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on design files alone: convert and diff.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>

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
// Bad usage as well when --device is given and the file is not a JEDEC one.
int ReadArgument(Run& run, size_t index, FormatHolds use, InputFile& input);
// The same in two steps, for a command of two inputs: the place of the
// `index`th argument (exit code 1 when it names no readable format), then
// the file read, and checked against --device when `device_for_it`.
int PlaceArgument(Run& run, size_t index, InputFile& input);
int ReadPlaced(Run& run, FormatHolds use, InputFile& input, bool device_for_it);

// Bad usage, said, when --device is given and none of `inputs` (their
// formats known) is a JEDEC file, whose chip it would name.
int CheckDeviceFor(Run& run, std::initializer_list<const DesignPlace*> inputs);

// The JSON object a command prints: `object` with its exit code and the
// warnings said so far.
int PrintJson(Run& run, nlohmann::json object, int code);

// Bad usage: --json with standard output as the command's output, which
// cannot hold both.
Status JsonFitsOutput(const Run& run, const DesignPlace& out);

}  // namespace gds
