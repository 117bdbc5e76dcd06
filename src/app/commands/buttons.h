// SPDX-License-Identifier: GPL-3.0-or-later
// The ten buttons of the bar and the command each one runs.
#pragma once

#include "app/context.h"
#include "ui/layout.h"

namespace gds {

struct ButtonCommand {
  layout::Button button;
  void (*run)(AppContext& ctx);
  // The command takes typed keys (the ID, a file name). The keyboard's
  // focus is hidden after it: a key typed once too often (the Enter that
  // ends a name, a fifth ID character) must not click where the focus is.
  bool takes_typing = false;
};

// One row per button, in the order of layout::Button.
const ButtonCommand& CommandOf(layout::Button button);

// Runs the command of `button`.
void RunButton(AppContext& ctx, layout::Button button);

}  // namespace gds
