// The Save File and Load File commands: the dialogs around the design-file
// reading and writing of design_file.h.
#pragma once

#include "app/context.h"

namespace gds {

void SaveDesign(AppContext& ctx);
void LoadDesign(AppContext& ctx);

}  // namespace gds
