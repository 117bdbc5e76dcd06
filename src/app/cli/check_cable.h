// SPDX-License-Identifier: GPL-3.0-or-later
//
// gdsprog check-cable: the wiring check of the cable in use (cable/
// wiring_check.h), one line per step on the output. Exit code 0 when the
// cable and a chip answered, 3 when the cable is not there or is miswired,
// 4 when the cable is right but no chip answers.
#pragma once

#include "app/cli/run.h"

namespace gds {

int CheckCableCommand(Run& run);

}  // namespace gds
