// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve pin pictures, drawn once with the chosen colours and captured
// into the view's icon set.
#pragma once

#include "ui/view.h"

namespace gds {

void BuildIcons(const ScreenView& view);

}  // namespace gds
