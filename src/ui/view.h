// SPDX-License-Identifier: GPL-3.0-or-later
// What the screen code draws with: the platform (canvas and mouse), the
// colour scheme, the captured pin icons, the design it shows and the
// title's cable line. The application owns all of them and hands the UI
// this small view, never itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/design.h"
#include "pc/gfx/canvas.h"
#include "pc/platform.h"

namespace gds {

// Palette indices of the six colour roles, chosen once at start-up. The
// role names are the system's own and are kept as they are.
struct ColourScheme {
  uint16_t ForeColour = 15;
  uint16_t TextColour = 14;
  uint16_t GridColour = 12;
  uint16_t FrameColour = 2;
  uint16_t BackColour = 0;
  uint16_t ButtonColour = 6;
};

constexpr ColourScheme kColourScheme{15, 14, 12, 2, 0, 6};
constexpr ColourScheme kMonochromeScheme{15, 7, 7, 7, 0, 0};

// The twelve captured pin pictures, indexed by PinMode.
struct IconSet {
  Image HorizontalIcons[kPinModeCount];  // 41x21
  Image VerticalIcons[kPinModeCount];    // 21x41
};

// What the status line shows now: the Changed that DrawStatus last drew,
// nothing once the screen was cleared. The design draws nothing when it
// changes; the event loop compares it with this and redraws the line.
struct StatusShown {
  std::optional<bool> changed;
};

struct ScreenView {
  Platform& platform;
  const ColourScheme& scheme;
  IconSet& icons;
  const Design& design;
  StatusShown& status_shown;
  // The title block's third line, e.g. "Cable: simulated ispGDS22".
  std::function<std::string()> cable_line;
};

}  // namespace gds
