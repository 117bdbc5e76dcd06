// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh run of the editor on the headless platform, with no cable: mouse
// driver reset and graphics open, as start-up leaves them before it draws
// anything.
#pragma once

#include <memory>

#include "app/context.h"
#include "cable/no_cable_port.h"
#include "pc/headless/headless_platform.h"
#include "pc/mouse.h"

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
  NoCablePort port;
  std::unique_ptr<AppContext> ctx;  // large: kept off the stack
};

}  // namespace gds::test
