// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/screen_image.h"

#include <functional>
#include <memory>
#include <string>

#include "app/commands/loaded_screen.h"
#include "pc/headless/headless_platform.h"
#include "pc/mouse.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace gds {

namespace {

// What the screen code draws with, as the editor holds it.
struct Screen {
  HeadlessPlatform platform;
  ColourScheme scheme = kColourScheme;
  IconSet icons;
  Design design;
  StatusShown status_shown;
};

}  // namespace

bool DrawEditorScreen(const Design& design, const ScreenPicture& picture, std::vector<uint8_t>& png) {
  auto screen = std::make_unique<Screen>();  // the icons are large: off the stack
  HeadlessPlatform& platform = screen->platform;
  screen->scheme = picture.mono ? kMonochromeScheme : kColourScheme;
  // No cable line: the title names none, as the editor's does with no cable.
  std::function<std::string()> cable_line;
  if (!picture.cable_line.empty()) cable_line = [&picture] { return picture.cable_line; };
  const ScreenView view{platform, screen->scheme, screen->icons, screen->design, screen->status_shown, cable_line};

  // Start-up, as the editor draws its first screen.
  MouseReset(platform);
  platform.OpenGraphics();
  BuildIcons(view);
  ClearDesign(screen->design);
  RedrawScreen(view);
  MouseShow(platform, true);
  DrawMatrix(view);

  // Load File with the design in, and OK clicked on its notice.
  screen->design = design;
  screen->design.LabelMode = picture.labels;
  screen->design.Changed = false;
  const layout::Point ok = layout::ClickPoint(layout::kOkButton);
  platform.Queue(Click(ok.x, ok.y));
  ShowLoadedDesign(view);
  // The event loop's next pass draws the matrix before it waits.
  DrawMatrix(view);
  return EncodePng(platform.Graphics(), png);
}

}  // namespace gds
