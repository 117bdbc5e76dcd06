// A whole Read and a whole Program on the link, step for step as the device
// commands make them (probe, ID read, the rows, the closing steps), without
// the dialogs: for tests and benchmarks that run them through a cable.
#pragma once

#include <cstdint>

#include "design/fusemap.h"
#include "isp/link.h"
#include "platform/sim_cable.h"

namespace gds::test {

// The wire time of each, in ms, as the link's waits add up.
constexpr uint64_t kReadChipMs = 45 + 12 + 16 * 339 + 6;
constexpr uint64_t kProgramChipMs = 45 + 12 + 544 + 16 * 273 + 6 + (45 + 12 + 16 * 339);

inline void Execute(IspLink& link, uint8_t command, uint32_t wait_ms) {
  ShiftCommand(link, command);
  AdvanceStep(link);
  ExecuteStep(link);
  WireDelay(link, wait_ms);
  AdvanceStep(link);
}

inline void ShiftIn(IspLink& link, const FuseRow& row) {
  ShiftCommand(link, kChipShiftRow);
  AdvanceStep(link);
  ShiftRowIn(link, row);
  AdvanceStep(link);
}

// The ID byte read, then the 16 rows into `image`.
inline uint8_t ReadRows(IspLink& link, FuseImage& image) {
  ProbeCable(link);
  const uint8_t id = ReadIdByte(link);
  LoadTemplate(image);
  IdleStep(link);
  AdvanceStep(link);
  for (FuseRow& row : image) {
    ShiftIn(link, row);
    Execute(link, kChipReadRow, 1);
    ShiftCommand(link, kChipShiftRow);
    AdvanceStep(link);
    ShiftRowOut(link, row);
    AdvanceStep(link);
  }
  return id;
}

// A Read: returns the ID byte.
inline uint8_t ReadChip(IspLink& link, FuseImage& image) {
  const uint8_t id = ReadRows(link, image);
  IdleStep(link);
  return id;
}

// A Program and the Verify that closes it, which reads into `read_back`.
inline void ProgramChip(IspLink& link, const FuseImage& image, FuseImage& read_back) {
  ProbeCable(link);
  ReadIdByte(link);
  IdleStep(link);
  AdvanceStep(link);
  Execute(link, kChipErase, 500);
  for (const FuseRow& row : image) {
    ShiftIn(link, row);
    Execute(link, kChipProgramRow, 70);
  }
  IdleStep(link);
  ReadRows(link, read_back);
}

}  // namespace gds::test
