#include <cstdint>

#include "app/commands/buttons.h"
#include "app/commands/edit_commands.h"
#include "app/startup.h"
#include "pc/mouse.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {
namespace {

// Waits for a left-button press. Keys typed meanwhile are thrown away, so
// the main screen has no keyboard commands. Returns false when the window's
// close button was pressed instead.
bool WaitForClick(AppContext& ctx) {
  for (;;) {
    if (ctx.platform.CloseRequested()) {
      // A press left over from before (made while a line editor or a
      // device command ran) must not answer the Quit question the user has
      // not seen yet: a stray YES would drop unsaved changes. Dropped while
      // the request is still pending, so the query is no idle wait.
      MouseClicked(ctx.platform, 0);
      ctx.platform.TakeCloseRequest();
      return false;
    }
    FlushKeys(ctx.view);
    if (MouseClicked(ctx.platform, 0)) return true;
  }
}

}  // namespace

void EditLoop(AppContext& ctx) {
  ctx.quit = false;
  while (!ctx.quit) {
    DrawMatrix(ctx.view);
    const int n = ActiveSize(ctx.design);

    if (!WaitForClick(ctx)) {
      QuitCommand(ctx);
      continue;
    }
    // Where the pointer is now, not where the button went down.
    const int x = MouseX(ctx.platform);
    const int y = MouseY(ctx.platform);
    const StatusRedraw redraw_status = StatusRedrawFor(ctx.view);

    // The regions do not overlap, and their bounds are strict: one click
    // acts at most once, and frame lines and gaps do nothing.
    if (const auto icon = layout::PinIconAt(x, y, n)) CyclePinMode(ctx.design, icon->side, icon->pin, redraw_status);
    if (const auto crossing = layout::CrossingAt(x, y, n)) {
      ToggleCell(ctx.design, crossing->row, crossing->column, redraw_status);
    }
    if (const auto button = layout::ButtonAt(x, y)) RunButton(ctx, *button);
  }
}

}  // namespace gds
