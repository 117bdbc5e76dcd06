// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing designs by what the user sees, saves and programs: the active
// block of the matrix, the active pins of each side, the whole ID.
#pragma once

#include "core/design.h"

namespace gds::test {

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

}  // namespace gds::test
