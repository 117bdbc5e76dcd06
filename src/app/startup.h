// The program from start to exit code, over any platform and cable.
#pragma once

#include "app/context.h"

namespace gds {

// Picks the colour scheme from the first command-line parameter.
ColourScheme SchemeForParameter(const char* first_parameter);

// Start-up, EditLoop, shutdown. Returns the exit code.
int RunProgram(Platform& platform, PortIo& port, int argc, const char* const* argv);

void EditLoop(AppContext& ctx);

}  // namespace gds
