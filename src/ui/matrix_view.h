// SPDX-License-Identifier: GPL-3.0-or-later
// The editing surface: grid, XOR frame and pin labels (DrawGrid, once per
// cleared screen), pin icons and crossing markers (DrawMatrix, every pass).
// The pin numbers and signal labels come from the device table.
#pragma once

#include "ui/view.h"

namespace gds {

void DrawGrid(const ScreenView& view);
void DrawMatrix(const ScreenView& view);

}  // namespace gds
