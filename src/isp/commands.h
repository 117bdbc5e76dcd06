// The Read, Program and Verify commands and the two checks that open them.
#pragma once

#include <cstdint>

#include "app/context.h"

namespace gds {

constexpr IspCommand cmdShiftRow = 0x02;
constexpr IspCommand cmdErase = 0x03;
constexpr IspCommand cmdProgramRow = 0x07;
constexpr IspCommand cmdReadRow = 0x0A;

bool CableAttached(AppContext& ctx);
int16_t CheckDeviceId(AppContext& ctx, bool report);
void ReadDevice(AppContext& ctx);
void ProgramDevice(AppContext& ctx);
void VerifyDevice(AppContext& ctx);

}  // namespace gds
