#include <cstdint>

#include "app/startup.h"
#include "design/file_commands.h"
#include "isp/commands.h"
#include "mouse/mouse.h"
#include "ui/dialogs.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {
namespace {

void ClearCommand(AppContext& ctx) {
  if (!AskYesNo(ctx, "Clear Device ?")) return;
  ClearDesign(ctx.design, StatusRedrawFor(ctx));
  ClearMessageBar(ctx);
  DrawControlPanel(ctx);  // shows the cleared ID
}

void PinLabelCommand(AppContext& ctx) {
  ToggleLabelMode(ctx.design);
  ClearScreen(ctx);
  DrawGrid(ctx);
  DrawTitle(ctx);
  DrawControlPanel(ctx);
}

void DeviceCommand(AppContext& ctx) {
  if (!AskYesNo(ctx, "Changing device size will clear data, continue ?")) return;
  CycleDeviceType(ctx.design);
  ClearScreen(ctx);
  ClearDesign(ctx.design, StatusRedrawFor(ctx));
  DrawTitle(ctx);
  DrawGrid(ctx);
  DrawControlPanel(ctx);
}

void QuitCommand(AppContext& ctx) {
  const char* question = ctx.design.Changed ? "Data has changed. QUIT anyway ?" : "QUIT Program ?";
  if (AskYesNo(ctx, question)) ctx.quit = true;
  // Pressing the close button again while this question is up asks nothing
  // new: the user has just answered it.
  ctx.platform.TakeCloseRequest();
}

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
    FlushKeys(ctx);
    if (MouseClicked(ctx.platform, 0)) return true;
  }
}

void TopRowButton(AppContext& ctx, int x) {
  if (x < 120) {
    ReadDevice(ctx);
  } else if (x > 125 && x < 245) {
    ProgramDevice(ctx);
  } else if (x > 250 && x < 370) {
    VerifyDevice(ctx);
  } else if (x > 375 && x < 495) {
    ClearCommand(ctx);
  } else if (x > 500) {
    EditId(ctx);
  }
}

void BottomRowButton(AppContext& ctx, int x) {
  if (x < 120) {
    LoadDesign(ctx);
  } else if (x > 125 && x < 245) {
    SaveDesign(ctx);
  } else if (x > 250 && x < 370) {
    PinLabelCommand(ctx);
  } else if (x > 375 && x < 495) {
    DeviceCommand(ctx);
  } else if (x > 500) {
    QuitCommand(ctx);
  }
}

}  // namespace

void EditLoop(AppContext& ctx) {
  ctx.quit = false;
  while (!ctx.quit) {
    DrawMatrix(ctx);
    const int n = ActiveSize(ctx.design);

    if (!WaitForClick(ctx)) {
      QuitCommand(ctx);
      continue;
    }
    // Where the pointer is now, not where the button went down.
    const int x = MouseX(ctx.platform);
    const int y = MouseY(ctx.platform);
    const StatusRedraw redraw_status = StatusRedrawFor(ctx);

    // The regions do not overlap; all five tests run on every click, each
    // with strict bounds, so frame lines and gaps do nothing.
    if (x > 30 && x < 70) {
      for (int i = 0; i < n; ++i) {
        if (y > 5 + 30 * i && y < 25 + 30 * i) CyclePinMode(ctx.design, 0, i, redraw_status);
      }
    }

    const int yb = 5 + 30 * n;  // top of the bottom icon row
    if (y > yb && y < yb + 40) {
      for (int k = 0; k < n; ++k) {
        const int xk = 80 + 30 * k;
        if (x > xk && x < xk + 20) CyclePinMode(ctx.design, 1, n - 1 - k, redraw_status);
      }
    }

    if (y > 5 && y < yb && x > 80 && x < 100 + 30 * n) {
      for (int i = 0; i < n; ++i) {
        const int yc = 15 + 30 * i;
        for (int k = 0; k < n; ++k) {
          const int xc = 90 + 30 * k;
          if (x > xc - 10 && x < xc + 10 && y > yc - 10 && y < yc + 10) {
            ToggleCell(ctx.design, i, n - 1 - k, redraw_status);
          }
        }
      }
    }

    if (y > 400 && y < 435) TopRowButton(ctx, x);
    if (y > 445) BottomRowButton(ctx, x);
  }
}

}  // namespace gds
