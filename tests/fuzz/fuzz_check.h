// Checks shared by the fuzz targets. A broken property aborts with one line
// saying which, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "design/design.h"
#include "design/fusemap.h"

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

// The entries that are shown, saved and programmed: the active block of the
// matrix, the active pins of each side, the whole ID.
inline bool SameActiveEntries(const Design& a, const Design& b) {
  if (a.DeviceType != b.DeviceType) return false;
  const int n = ActiveSize(a);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (a.Matrix[r][c] != b.Matrix[r][c]) return false;
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int p = 0; p < n; ++p) {
      if (a.PinModes[s][p] != b.PinModes[s][p]) return false;
    }
  }
  for (int i = 0; i < kIdBitCount; ++i) {
    if (a.IdBits[i] != b.IdBits[i]) return false;
  }
  return true;
}

}  // namespace gds::fuzz
