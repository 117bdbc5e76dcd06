// The editing state: chip size, switch matrix, pin modes, ID, label mode and
// the changed flag, with the operations the editor applies to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gds {

constexpr int kMaxPins = 11;  // pins per side on the largest chip
constexpr int kIdBitCount = 32;

enum PinMode : uint8_t { pmOpen = 0, pmBuffer = 1, pmInverter = 2, pmVcc = 3, pmGnd = 4, pmWire = 5 };

struct Design {
  int16_t DeviceType = 22;  // 22, 18 or 14
  bool LabelMode = false;   // true: signal labels A0.., B0..; false: pin numbers
  uint8_t Matrix[kMaxPins][kMaxPins] = {};  // [left pin][bottom pin]; 1 open, 0 connected
  uint8_t PinModes[2][kMaxPins] = {};       // [0 left, 1 bottom][pin], each a PinMode
  uint8_t IdBits[kIdBitCount] = {};         // bit b of ID character k at 8k + b
  bool Changed = false;
};

// The status line shows Changed; operations that change it call this to have
// it redrawn. Empty where there is no screen (tests of the model alone).
using StatusRedraw = std::function<void()>;

inline int ActiveSize(const Design& design) { return design.DeviceType / 2; }

void ClearDesign(Design& design, const StatusRedraw& redraw_status);
void MarkChanged(Design& design, const StatusRedraw& redraw_status);
void CyclePinMode(Design& design, int side, int pin, const StatusRedraw& redraw_status);
void ToggleCell(Design& design, int row, int column, const StatusRedraw& redraw_status);
void CycleDeviceType(Design& design);
void ToggleLabelMode(Design& design);
std::string DeviceName(uint8_t size);
uint8_t PackBits(const uint8_t* bytes);  // looks at bytes[0..7]

}  // namespace gds
