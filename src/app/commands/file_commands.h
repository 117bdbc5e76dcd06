// The Save File and Load File commands: the dialogs around reading and
// writing design files (app/design_io.h). The names are the system's own.
#pragma once

#include "app/context.h"
#include "os/files.h"

namespace gds {

void SaveDesign(AppContext& ctx);
void LoadDesign(AppContext& ctx);

// SaveDesign with the writer's system calls replaced, so that tests can make
// the write fail part way.
void SaveDesign(AppContext& ctx, const WriteCalls& calls);

}  // namespace gds
