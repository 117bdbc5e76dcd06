// SPDX-License-Identifier: GPL-3.0-or-later
// The ten buttons of the bar and the command each one runs.
#pragma once

#include "app/context.h"
#include "ui/layout.h"

namespace gds {

struct ButtonCommand {
  layout::Button button;
  void (*run)(AppContext& ctx);
};

// One row per button, in the order of layout::Button.
const ButtonCommand& CommandOf(layout::Button button);

// Runs the command of `button`.
void RunButton(AppContext& ctx, layout::Button button);

}  // namespace gds
