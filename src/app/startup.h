// SPDX-License-Identifier: GPL-3.0-or-later
// The program from start to exit code, over any platform and cable.
#pragma once

#include <functional>
#include <string>

#include "app/command_line.h"
#include "app/context.h"

namespace gds {

// Opens the graphics screen; on failure writes the two console lines and
// returns false (the program then ends with exit code 1).
bool StartGraphics(AppContext& ctx);

// Exit code of a program whose display went away, as for a hang-up: a
// window's display is to it what a terminal is to a program in it.
constexpr int kDisplayLostExitCode = 128 + 1;

// Start-up, EditLoop, shutdown on a context the caller owns. Returns the
// exit code: 0 after a confirmed Quit, 1 without a mouse or graphics. The
// command line is the one main parsed (app/command_line.h): its scheme,
// and its design file, loaded once the first screen is drawn, as Load File
// would load it.
// Asked to end from outside (Platform::RequestEnd: a signal, the display
// gone), it writes unsaved changes to a recovery file (WriteRecoveryFile),
// says where on the console, and returns 128 + the signal's number, or
// kDisplayLostExitCode.
int RunProgram(AppContext& ctx, const CommandLine& command_line);
// `state_folder`: see AppContext::state_folder. `change_cable`, where the
// host can choose another cable while the program runs (the web page),
// swaps it in: see AppContext::change_cable.
int RunProgram(Platform& platform, Cable& cable, const CommandLine& command_line, const std::string& state_folder = {},
               std::function<bool(const std::string&)> change_cable = {});

// The main event loop: returns when the user has confirmed Quit. Besides
// the clicks it takes the shortcuts of ui/shortcuts.h, dropped files and
// the window's close button, and keeps the history for undo.
void EditLoop(AppContext& ctx);

// The window's title: the design file's name and a "*" for unsaved
// changes before the program's own title ("design18.GDS * - ...").
std::string WindowTitle(const std::string& design_file, bool changed);

}  // namespace gds
