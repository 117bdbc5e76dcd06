// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/loaded_screen.h"

#include "ui/dialogs.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {

void ShowLoadedDesign(const ScreenView& view) {
  ClearScreen(view);
  DrawTitle(view);
  DrawGrid(view);
  DrawMatrix(view);
  // The control panel, with the loaded ID, size and status, comes back with
  // this notice once the user clicks OK.
  ShowNotice(view, "File loaded OK.");
}

}  // namespace gds
