// The program from start to exit code, over any platform and cable.
#pragma once

#include "app/context.h"

namespace gds {

// Picks the colour scheme from the first command-line parameter: exactly
// "M" or "m" gives the monochrome scheme, anything else the colour one.
ColourScheme SchemeForParameter(const char* first_parameter);

// Opens the graphics screen; on failure writes the two console lines and
// returns false (the program then ends with exit code 1).
bool StartGraphics(AppContext& ctx);

// Exit code of a program whose display went away, as for a hang-up: a
// window's display is to it what a terminal is to a program in it.
constexpr int kDisplayLostExitCode = 128 + 1;

// Start-up, EditLoop, shutdown on a context the caller owns. Returns the
// exit code: 0 after a confirmed Quit, 1 without a mouse or graphics.
// Asked to end from outside (Platform::RequestEnd: a signal, the display
// gone), it writes unsaved changes to a recovery file (WriteRecoveryFile),
// says where on the console, and returns 128 + the signal's number, or
// kDisplayLostExitCode.
int RunProgram(AppContext& ctx, int argc, const char* const* argv);
int RunProgram(Platform& platform, PortIo& port, int argc, const char* const* argv);

// The main event loop: returns when the user has confirmed Quit.
void EditLoop(AppContext& ctx);

}  // namespace gds
