// The editing surface: grid, XOR frame and pin labels (DrawGrid, once per
// cleared screen), pin icons and crossing markers (DrawMatrix, every pass).
#pragma once

#include "app/context.h"

namespace gds {

extern const char* const SignalLabels[22];
extern const char* const PinNumbers22[22];
extern const char* const PinNumbers18[18];
extern const char* const PinNumbers14[14];

void DrawGrid(AppContext& ctx);
void DrawMatrix(AppContext& ctx);

}  // namespace gds
