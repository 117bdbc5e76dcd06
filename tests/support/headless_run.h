// A fresh run of the editor on the headless platform, with nothing on the
// parallel port: mouse driver reset and graphics open, as start-up leaves
// them before it draws anything.
#pragma once

#include <memory>

#include "app/context.h"
#include "design/design.h"
#include "mouse/mouse.h"
#include "platform/headless_platform.h"
#include "support/fake_port.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds::test {

struct HeadlessRun {
  explicit HeadlessRun(const ColourScheme& scheme = kColourScheme)
      : ctx(std::make_unique<AppContext>(platform, port)) {
    ctx->scheme = scheme;
    MouseReset(platform);
    platform.OpenGraphics();
  }
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  AppContext& Ctx() { return *ctx; }
  Canvas& Screen() { return platform.Graphics(); }

  HeadlessPlatform platform;
  NoPort port;
  std::unique_ptr<AppContext> ctx;  // large: kept off the stack
};

// Draws the first screen the way start-up does, leaving the pointer
// visible: icons, cleared design, title, control panel, grid, pointer
// limits, then icons and markers. Links gds_ui.
inline void DrawStartScreen(AppContext& ctx) {
  BuildIcons(ctx);
  ClearDesign(ctx.design, StatusRedrawFor(ctx));
  DrawTitle(ctx);
  DrawControlPanel(ctx);
  DrawGrid(ctx);
  MouseXRange(ctx.platform, 0, 630);
  MouseYRange(ctx.platform, 0, 465);
  MouseShow(ctx.platform, true);
  DrawMatrix(ctx);
}

}  // namespace gds::test
