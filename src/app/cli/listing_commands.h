// SPDX-License-Identifier: GPL-3.0-or-later
// The listings: the chips gdsprog programs, and the cables this machine
// can see.
#pragma once

#include "app/cli/run.h"

namespace gds {

int DevicesCommand(Run& run);
int CablesCommand(Run& run);

}  // namespace gds
