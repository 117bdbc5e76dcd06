// The run's whole state, owned by one context and passed down: every test
// builds a fresh one, and the headless platform can stand in for the window.
#pragma once

#include <cstdint>
#include <string>

#include "design/design.h"
#include "design/fusemap.h"
#include "isp/link.h"
#include "platform/canvas.h"
#include "platform/platform.h"
#include "platform/port_io.h"

namespace gds {

// Palette indices of the six colour roles, chosen once at start-up.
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

constexpr int kPinModeCount = 6;

// The twelve captured pin pictures, indexed by PinMode.
struct IconSet {
  Image HorizontalIcons[kPinModeCount];  // 41x21
  Image VerticalIcons[kPinModeCount];    // 21x41
};

struct AppContext {
  AppContext(Platform& platform_in, PortIo& port_in) : platform(platform_in) {
    link.port = &port_in;
    link.time = &platform_in;
  }

  Platform& platform;
  ColourScheme scheme = kColourScheme;
  Design design;
  FuseCodec codec;
  FuseImage ReadBackMap{};
  IconSet icons;
  IspLink link;
  // Set by a confirmed Quit; ends EditLoop.
  bool quit = false;
};

}  // namespace gds
