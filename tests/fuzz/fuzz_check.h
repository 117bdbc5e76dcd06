// SPDX-License-Identifier: GPL-3.0-or-later
// Checks shared by the fuzz targets. A broken property aborts with one line
// saying which, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/design.h"
#include "core/fusemap.h"
#include "support/design_compare.h"

namespace gds::fuzz {

inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline bool ValidDeviceType(int16_t device_type) {
  return device_type == 14 || device_type == 18 || device_type == 22;
}

// What the editor relies on in every design it works on.
inline void RequireDesignInvariants(const Design& design) {
  Require(ValidDeviceType(design.DeviceType), "DeviceType is 14, 18 or 22");
  for (const auto& side : design.PinModes) {
    for (const uint8_t mode : side) Require(mode <= pmWire, "every pin mode is 0..5");
  }
}

using test::SameActiveEntries;

}  // namespace gds::fuzz
