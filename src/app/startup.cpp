// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <ctime>
#include <memory>

#include "app/commands/edit_commands.h"
#include "app/commands/file_commands.h"
#include "app/design_io.h"
#include "core/device.h"
#include "os/files.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {

bool StartGraphics(AppContext& ctx) {
  const int result = ctx.platform.OpenGraphics();
  if (result == 0) return true;
  ctx.platform.ConsoleWriteLine("Graphics initialisation error : " + ctx.platform.GraphErrorText(result),
                                ConsoleStream::Error);
  ctx.platform.ConsoleWriteLine("This program requires VGA graphics.", ConsoleStream::Error);
  return false;
}

namespace {

// Unwound here from wherever the program was: a dialog, the main loop, a
// device command (which gave its cable back on the way).
int EndFromOutside(AppContext& ctx, const EndRequested& end) {
  Platform& platform = ctx.platform;
  if (end.cause == EndCause::DisplayLost) {
    platform.ConsoleWriteLine("The connection to the display was lost.", ConsoleStream::Error);
  }
  if (ctx.design.Changed) {
    const RecoveryWrite recovery = WriteRecoveryFile(ctx.design, std::time(nullptr), ctx.state_folder);
    const std::string path = AbsolutePath(recovery.path);
    platform.ConsoleWriteLine(recovery.written.ok()
                                  ? "Unsaved changes written to " + path
                                  : "Unsaved changes could not be written to " + path + ": " + recovery.written.reason,
                              ConsoleStream::Error);
  }
  platform.CloseGraphics();
  return end.cause == EndCause::Signal ? 128 + end.signal_number : kDisplayLostExitCode;
}

int RunUntilQuit(AppContext& ctx, const CommandLine& command_line) {
  Platform& platform = ctx.platform;

  ctx.design.DeviceType = kDefaultDeviceType;
  ctx.design.LabelMode = false;
  ctx.design.Changed = false;

  ctx.scheme = command_line.monochrome ? kMonochromeScheme : kColourScheme;

  // Checked before any window opens: without a pointer nothing can be done.
  if (!MouseReset(platform)) {
    platform.ConsoleWriteLine("No mouse detected. This program requires a mouse for operation.",
                              ConsoleStream::Error);
    return 1;
  }

  // The fonts are compiled into the program, so there is nothing to load.
  if (!StartGraphics(ctx)) return 1;

  // The pointer stays hidden from the reset until the show below: every
  // drawing pair until then nests inside that hidden level, so the icons
  // are captured without it.
  BuildIcons(ctx.view);
  ClearDesign(ctx.design);
  RedrawScreen(ctx.view);
  MouseXRange(platform, layout::kPointerLimits.x1, layout::kPointerLimits.x2);
  MouseYRange(platform, layout::kPointerLimits.y1, layout::kPointerLimits.y2);
  MouseShow(platform, true);
  DrawMatrix(ctx.view);

  if (command_line.design_file) {
    const DesignState before = CurrentState(ctx);
    OpenDesignArgument(ctx, *command_line.design_file);
    ctx.history.Record(before, CurrentState(ctx));
  }

  EditLoop(ctx);

  // Nothing is saved here: the Quit question was the only guard.
  platform.CloseGraphics();
  platform.ConsoleWriteLine("Normal program termination.", ConsoleStream::Out);
  return 0;
}

}  // namespace

int RunProgram(AppContext& ctx, const CommandLine& command_line) {
  try {
    return RunUntilQuit(ctx, command_line);
  } catch (const EndRequested& end) {
    return EndFromOutside(ctx, end);
  }
}

int RunProgram(Platform& platform, Cable& cable, const CommandLine& command_line, const std::string& state_folder,
               std::function<bool(const std::string&)> change_cable) {
  // The icons and the design are a few kilobytes: keep them off the stack.
  auto ctx = std::make_unique<AppContext>(platform, cable);
  ctx->state_folder = state_folder;
  ctx->change_cable = std::move(change_cable);
  return RunProgram(*ctx, command_line);
}

}  // namespace gds
