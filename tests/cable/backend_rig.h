// SPDX-License-Identifier: GPL-3.0-or-later
// One backend of the cables without a parallel port, on the fake of its
// library with a simulated chip wired to the far end, on a virtual clock;
// for the tests of the backends.
#pragma once

#include <memory>
#include <string>

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "cable/sim_chip.h"
#include "isp/link.h"
#include "cable_test_support.h"
#include "support/fake_cables.h"

namespace gds::test {

enum class Backend : uint8_t { Ftdi, Serial, Gpio };

inline PinSet PinsOf(Backend backend) {
  switch (backend) {
    case Backend::Ftdi: return FtdiPins();
    case Backend::Serial: return SerialPins();
    case Backend::Gpio: return GpioPins();
  }
  return FtdiPins();
}

inline PinMap MapOf(Backend backend, const std::string& text) {
  PinMap map;
  const Status parsed = ParsePinMap(text, PinsOf(backend), map);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return map;
}

inline PassTime On(VirtualClock& clock) {
  return [&clock](uint64_t until_us) {
    if (until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
  };
}

// One backend with the chip at its far end, on a virtual clock.
struct Rig {
  Rig(Backend backend, const PinMap& map, FtdiScript ftdi_script = {}, SerialScript serial_script = {},
      GpioScript gpio_script = {})
      : far_end(map) {
    switch (backend) {
      case Backend::Ftdi: {
        auto bus = std::make_unique<FakeFtdiBus>(std::move(ftdi_script), ftdi, far_end, clock, On(clock));
        cable = std::make_unique<FtdiPort>(std::move(bus), FtdiSelector{}, map, clock, warnings.Sink());
        break;
      }
      case Backend::Serial: {
        auto lines = std::make_unique<FakeModemLines>(std::move(serial_script), serial, far_end, clock, On(clock));
        cable = std::make_unique<OwningModemCable>(std::move(lines), warnings.Sink(), map);
        break;
      }
      case Backend::Gpio: {
        auto chip = std::make_unique<FakeGpioChip>(std::move(gpio_script), gpio, far_end, clock, On(clock));
        cable = std::make_unique<GpioPort>(std::move(chip), "/dev/gpiochip0", map, warnings.Sink());
        break;
      }
    }
    link = IspLink{cable.get(), &clock};
  }

  VirtualClock clock;
  WiredChip far_end;
  Warnings warnings;
  FtdiRecord ftdi;
  SerialRecord serial;
  GpioRecord gpio;
  std::unique_ptr<Cable> cable;
  IspLink link;
};

// A pattern in every stored cell, the address cells from the template.
inline FuseImage Pattern() {
  FuseImage image;
  LoadTemplate(image);
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) image[r][c] = (r * 7 + c * 3) % 5 < 2 ? 0 : 1;
  }
  return image;
}

// The stored cells of a chip's rows.
inline FuseImage Stored(const FuseImage& image) {
  FuseImage cells{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) cells[r][c] = image[r][c];
  }
  return cells;
}

}  // namespace gds::test
