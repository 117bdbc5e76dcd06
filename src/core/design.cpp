// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design.h"

namespace gds {

void ClearDesign(Design& design) {
  // The whole 11-wide arrays, not just the active block: a later change of
  // size must not bring back entries of an earlier design.
  for (auto& row : design.Matrix) {
    for (uint8_t& cell : row) cell = 1;
  }
  for (auto& side : design.PinModes) {
    for (uint8_t& mode : side) mode = pmOpen;
  }
  for (uint8_t& bit : design.IdBits) bit = 0;
  design.Changed = false;
}

void MarkChanged(Design& design) { design.Changed = true; }

void CyclePinMode(Design& design, int side, int pin) {
  uint8_t& mode = design.PinModes[side][pin];
  mode = mode >= pmWire ? uint8_t{pmOpen} : static_cast<uint8_t>(mode + 1);
  MarkChanged(design);
}

void ToggleCell(Design& design, int row, int column) {
  // A loaded file may hold bytes other than 0 and 1; any non-zero byte is
  // open, so it toggles to connected.
  uint8_t& cell = design.Matrix[row][column];
  cell = cell == 0 ? 1 : 0;
  MarkChanged(design);
}

void CycleDeviceType(Design& design) { design.DeviceType = NextDeviceType(design.DeviceType); }

void ToggleLabelMode(Design& design) { design.LabelMode = !design.LabelMode; }

uint8_t PackBits(const uint8_t* bytes) {
  uint8_t value = 0;
  for (int k = 0; k < 8; ++k) {
    if (bytes[k] != 0) value = static_cast<uint8_t>(value | (1u << k));
  }
  return value;
}

}  // namespace gds
