// SPDX-License-Identifier: GPL-3.0-or-later
// The editing state: chip size, switch matrix, pin modes, ID, label mode and
// the changed flag, with the operations the editor applies to it.
//
// The names of the Design's fields, of PinMode's values and of the
// operations are the system's own established names (DeviceType, pmOpen,
// ClearDesign, ...), kept as they are; elsewhere fields are snake_case.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace gds {

constexpr int kIdBitCount = 32;
constexpr int kIdCharacters = 4;

enum PinMode : uint8_t { pmOpen = 0, pmBuffer = 1, pmInverter = 2, pmVcc = 3, pmGnd = 4, pmWire = 5 };
constexpr int kPinModeCount = 6;

// Each PinMode's name: as the design's text form writes it, and as the
// screen shows it (the help screen, the tied pins' icons).
struct PinModeName {
  const char* text;
  const char* screen;
};
constexpr PinModeName kPinModeNames[kPinModeCount] = {
    {.text = "open", .screen = "open"},         {.text = "buffer", .screen = "buffer"},
    {.text = "inverter", .screen = "inverter"}, {.text = "vcc", .screen = "Vcc"},
    {.text = "gnd", .screen = "GND"},           {.text = "wire", .screen = "wire"},
};

struct Design {
  int16_t DeviceType = kDefaultDeviceType;  // a size of the device table
  bool LabelMode = false;   // true: signal labels A0.., B0..; false: pin numbers
  uint8_t Matrix[kMaxPins][kMaxPins] = {};  // [left pin][bottom pin]; 1 open, 0 connected
  uint8_t PinModes[kSides][kMaxPins] = {};  // [0 left, 1 bottom][pin], each a PinMode
  uint8_t IdBits[kIdBitCount] = {};         // bit b of ID character k at 8k + b
  bool Changed = false;
};

inline int ActiveSize(const Design& design) { return design.DeviceType / 2; }

// The model draws nothing: whoever shows Changed (the editor's status line)
// compares it with what it shows.
void ClearDesign(Design& design);
void MarkChanged(Design& design);
void CyclePinMode(Design& design, int side, int pin);
void ToggleCell(Design& design, int row, int column);
void CycleDeviceType(Design& design);
void ToggleLabelMode(Design& design);
uint8_t PackBits(const uint8_t* bytes);  // looks at bytes[0..7]

}  // namespace gds
