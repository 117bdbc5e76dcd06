// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that talk to the chip: info, read, program (alone or one
// chip after another), verify and erase. Each opens as the editor's device
// commands open (the cable probed, the chip's ID read) and holds the cable
// (Cable::BeginCommand/EndCommand) only while it talks to the chip.
#pragma once

#include "app/cli/design_commands.h"
#include "app/cli/run.h"

namespace gds {

int InfoCommand(Run& run);
int ReadCommand(Run& run);
int ProgramCommand(Run& run);
int VerifyCommand(Run& run);
int EraseCommand(Run& run);

// A fuse file is programmed only as the image its design makes: the chip
// operations and the editor take the design, and an image that says more
// than the design would be changed without a word. Not ok, naming the
// first fuse that differs and what it is, before the chip is touched.
Status ReproducedByItsDesign(const InputFile& input);

// The title's cable line of the cable the settings choose, for a picture
// made without talking to the chip. The cable is built but never driven.
std::string ConfiguredCableLine(Run& run);

}  // namespace gds
