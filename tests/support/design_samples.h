// SPDX-License-Identifier: GPL-3.0-or-later
// Designs for the tests of the text form and of gdsprog: a table that
// covers what the editor's Save can write for each of the three sizes, and
// random designs of the same kind.
//
// What the editor can write: any byte in an active crossing or an ID bit
// (a loaded file brings odd bytes in, and they are saved back unchanged),
// modes 0..5 for the active pins, and anything at all outside the active
// block (a load fills it with copies), which the image never depends on.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/design_file.h"

namespace gds::test {

struct SampleDesign {
  std::string name;
  Design design;
};

inline void SetId(Design& design, const char (&id)[kIdCharacters + 1]) {
  for (int k = 0; k < kIdCharacters; ++k) {
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (static_cast<uint8_t>(id[k]) >> b) & 1;
  }
}

// The bytes the editor's Save writes for the design.
inline std::vector<uint8_t> SavedBytes(const Design& design) {
  const DesignFileBytes file = EncodeDesign(design);
  return std::vector<uint8_t>(file.begin(), file.end());
}

inline Design Cleared(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  return design;
}

inline std::vector<SampleDesign> SampleDesigns() {
  std::vector<SampleDesign> samples;
  for (const int16_t size : {22, 18, 14}) {
    const std::string of = " " + std::to_string(size);
    const int n = size / 2;
    samples.push_back({"cleared" + of, Cleared(size)});

    // The corners of the matrix, every mode on both sides, an ID with
    // characters that must be escaped.
    Design edited = Cleared(size);
    edited.Matrix[0][0] = edited.Matrix[0][n - 1] = edited.Matrix[n - 1][0] = edited.Matrix[n - 1][n - 1] = 0;
    for (int p = 0; p < n; ++p) {
      edited.PinModes[0][p] = static_cast<uint8_t>(p % kPinModeCount);
      edited.PinModes[1][p] = static_cast<uint8_t>((p + 3) % kPinModeCount);
    }
    SetId(edited, "A\"\\\x01");
    samples.push_back({"edited" + of, edited});

    // The entries next to the smaller chips' gaps (design 3..6), which the
    // image carries twice.
    Design gap = Cleared(size);
    for (int k = 3; k <= 6 && k < n; ++k) {
      gap.Matrix[k][k] = 0;
      gap.Matrix[k][6 - k + 3] = 0;
      gap.PinModes[0][k] = pmInverter;
      gap.PinModes[1][k] = pmWire;
    }
    SetId(gap, "\x00\xFF\x7F ");
    samples.push_back({"gap entries" + of, gap});

    // Odd bytes from a loaded file, as the editor saves them back; and
    // leftovers outside the active block that the image ignores.
    Design odd = edited;
    odd.Matrix[1][2] = 2;
    odd.Matrix[n - 1][1] = 255;
    odd.IdBits[7] = 9;
    odd.IdBits[30] = 128;
    for (int k = n; k < kMaxPins; ++k) {
      odd.Matrix[k][0] = 0;
      odd.PinModes[1][k] = pmGnd;
    }
    samples.push_back({"odd bytes" + of, odd});

    Design full = Cleared(size);
    std::memset(full.Matrix, 0, sizeof full.Matrix);
    std::memset(full.PinModes, pmGnd, sizeof full.PinModes);
    SetId(full, "ZZZZ");
    samples.push_back({"all connected" + of, full});
  }
  return samples;
}

// A design the editor could save: mostly plain bytes, now and then an odd
// one, and random leftovers outside the active block.
inline Design RandomDesign(std::mt19937& rng, int16_t size) {
  Design design = Cleared(size);
  std::uniform_int_distribution<int> byte(0, 255), percent(0, 99), mode(0, kPinModeCount - 1);
  const int n = size / 2;
  const auto cell = [&] { return static_cast<uint8_t>(percent(rng) < 3 ? byte(rng) : byte(rng) & 1); };
  for (int r = 0; r < kMaxPins; ++r) {
    for (int c = 0; c < kMaxPins; ++c) design.Matrix[r][c] = r < n && c < n ? cell() : static_cast<uint8_t>(byte(rng));
  }
  for (int s = 0; s < kSides; ++s) {
    for (int p = 0; p < kMaxPins; ++p) design.PinModes[s][p] = static_cast<uint8_t>(p < n ? mode(rng) : byte(rng));
  }
  for (uint8_t& bit : design.IdBits) bit = cell();
  return design;
}

}  // namespace gds::test
