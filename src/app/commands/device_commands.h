// SPDX-License-Identifier: GPL-3.0-or-later
// The Read, Program and Verify commands: the questions, busy messages and
// notices around the chip operations of isp/chip.h, each opened by its
// OpenChip (the system's CableAttached and CheckDeviceId). The names are
// the system's own.
#pragma once

#include <cstdint>

#include "app/context.h"

namespace gds {

void ReadDevice(AppContext& ctx);
void ProgramDevice(AppContext& ctx);
void VerifyDevice(AppContext& ctx);

}  // namespace gds
