// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that talk to the chip: info, read, program (alone or one
// chip after another), verify and erase. Each opens as the editor's device
// commands open (the cable probed, the chip's ID read) and holds the cable
// (Cable::BeginCommand/EndCommand) only while it talks to the chip.
#pragma once

#include "app/cli/run.h"

namespace gds {

int InfoCommand(Run& run);
int ReadCommand(Run& run);
int ProgramCommand(Run& run);
int VerifyCommand(Run& run);
int EraseCommand(Run& run);

}  // namespace gds
