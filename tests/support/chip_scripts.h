// SPDX-License-Identifier: GPL-3.0-or-later
// A whole Read and a whole Program with its Verify on the link, step for
// step as the device commands make them (the cable's probe, the chip's ID,
// the chip operation), without the dialogs: for the cables' tests and
// benchmarks that run them through a cable.
#pragma once

#include <cstdint>

#include "core/fusemap.h"
#include "isp/chip.h"
#include "isp/link.h"

namespace gds::test {

// The wire time of each, in ms, as the link's waits add up.
constexpr uint64_t kReadChipMs = 45 + 12 + 16 * 339 + 6;
constexpr uint64_t kProgramChipMs = 45 + 12 + 544 + 16 * 273 + 6 + (45 + 12 + 16 * 339);

// A Read: returns the chip's size from its ID (0 for none).
inline int16_t WholeRead(IspLink& link, FuseImage& image) {
  ProbeCable(link);
  const int16_t chip_type = ReadChipType(link);
  ReadChip(link, image);
  return chip_type;
}

// A Program, and the Verify that closes it, which reads into `read_back`.
inline void WholeProgram(IspLink& link, const FuseImage& image, FuseImage& read_back) {
  ProbeCable(link);
  ReadChipType(link);
  ProgramChip(link, image);
  ProbeCable(link);
  ReadChipType(link);
  VerifyChip(link, image, read_back);
}

}  // namespace gds::test
