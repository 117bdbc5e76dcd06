// The twelve pin pictures, drawn once with the chosen colours and captured.
#pragma once

#include "app/context.h"

namespace gds {

void BuildIcons(AppContext& ctx);

}  // namespace gds
