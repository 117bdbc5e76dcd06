// The fixed screen: title block, status line, ID and device panel, the
// button bar (which the dialogs borrow as their message bar), and the two
// clearing operations. Each operation hides the pointer while it draws.
#pragma once

#include "app/context.h"

namespace gds {

void DrawTitle(AppContext& ctx);
void DrawStatus(AppContext& ctx);
void DrawControlPanel(AppContext& ctx);
void ClearMessageBar(AppContext& ctx);
void ClearScreen(AppContext& ctx);

// The design's status-line callback, bound to this context's screen.
StatusRedraw StatusRedrawFor(AppContext& ctx);

}  // namespace gds
