// The Save File and Load File commands: the dialogs around the design-file
// reading and writing of design_file.h.
#pragma once

#include "app/context.h"
#include "design/design_file.h"

namespace gds {

void SaveDesign(AppContext& ctx);
void LoadDesign(AppContext& ctx);

// SaveDesign with the writer's system calls replaced, so that tests can make
// the write fail part way.
void SaveDesign(AppContext& ctx, const WriteCalls& calls);

}  // namespace gds
