// The Read, Program and Verify commands and the two checks that open them:
// the questions, busy messages and notices around the chip operations of
// isp/chip.h. The names are the system's own.
#pragma once

#include <cstdint>

#include "app/context.h"

namespace gds {

bool CableAttached(AppContext& ctx);
int16_t CheckDeviceId(AppContext& ctx, bool report);
void ReadDevice(AppContext& ctx);
void ProgramDevice(AppContext& ctx);
void VerifyDevice(AppContext& ctx);

}  // namespace gds
