// SPDX-License-Identifier: GPL-3.0-or-later
// The screen code on the headless platform, as the UI tests drive it: the
// state the application would own for it (scheme, icons, the design shown,
// the title's cable line) and the view on that state, which every UI
// operation takes. A UiContext converts to its view, so tests pass it
// where a view is asked for.
#pragma once

#include <memory>
#include <string>

#include "core/design.h"
#include "pc/headless/headless_platform.h"
#include "pc/mouse.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace gds::test {

struct UiContext {
  explicit UiContext(Platform& platform_in)
      : platform(platform_in), view{platform_in, scheme, icons, design, status_shown, [this] { return cable_line; }} {}
  UiContext(const UiContext&) = delete;  // the view refers to the members
  UiContext& operator=(const UiContext&) = delete;

  operator const ScreenView&() const { return view; }

  Platform& platform;
  ColourScheme scheme = kColourScheme;
  Design design;
  IconSet icons;
  StatusShown status_shown;
  std::string cable_line = "Cable: none";
  ScreenView view;
};

// A fresh screen: mouse driver reset and graphics open, as start-up leaves
// them before it draws anything.
struct UiRun {
  explicit UiRun(const ColourScheme& scheme = kColourScheme) : ctx(std::make_unique<UiContext>(platform)) {
    ctx->scheme = scheme;
    MouseReset(platform);
    platform.OpenGraphics();
  }
  UiRun(const UiRun&) = delete;
  UiRun& operator=(const UiRun&) = delete;

  UiContext& Ctx() { return *ctx; }
  Canvas& Screen() { return platform.Graphics(); }

  HeadlessPlatform platform;
  std::unique_ptr<UiContext> ctx;  // large: kept off the stack
};

// Draws the first screen the way start-up does, leaving the pointer
// visible: icons, cleared design, the whole screen redrawn, pointer
// limits, then icons and markers.
inline void DrawStartScreen(UiContext& ctx) {
  BuildIcons(ctx);
  ClearDesign(ctx.design);
  RedrawScreen(ctx);
  MouseXRange(ctx.platform, 0, 630);
  MouseYRange(ctx.platform, 0, 465);
  MouseShow(ctx.platform, true);
  DrawMatrix(ctx);
}

}  // namespace gds::test
