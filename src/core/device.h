// SPDX-License-Identifier: GPL-3.0-or-later
// The core layer: the three chips, the design being edited, the chip's fuse
// image, the bytes of a design file and the design's text form. Plain data
// and pure functions; it includes nothing of ours from the other layers:
// its readers say why they refused in structs of their own, which the
// layers above turn into their Status.
//
// This header is the device table: one row per chip, holding everything
// that differs between the three sizes, so that no other code needs to
// switch on the size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gds {

constexpr int kMaxPins = 11;  // pins per side on the largest chip
constexpr int kSides = 2;     // 0: the left-side pins, 1: the bottom pins
// The largest chip, the table's first row: the size a run starts with.
constexpr int16_t kDefaultDeviceType = 2 * kMaxPins;

// Which design index each chip index takes (design_of_chip, used when a
// design is spread into chip order), and which chip index each design
// index is gathered from (chip_of_design). The smaller chips leave chip
// indices without a pin; those receive copies of the design entries next
// to the gap, so that the unused switches mirror used ones instead of
// holding stale data.
struct Relocation {
  int8_t design_of_chip[kMaxPins];
  int8_t chip_of_design[kMaxPins];
};

// The two type bytes a design file starts with.
struct TypeBytes {
  uint8_t byte0 = 0;
  uint8_t byte1 = 0;
  bool operator==(const TypeBytes&) const = default;
};

struct Device {
  int16_t device_type;  // the number of switchable pins: 22, 18, 14
  uint8_t id_byte;      // what the chip answers to an ID read
  const char* name;     // "ispGDS22", ...
  TypeBytes type_bytes;
  // Package pin numbers as the pins are labelled: the left-side pins top to
  // bottom, then the bottom pins from bottom pin 0; 2 * pins_per_side entries.
  const char* const* pin_numbers;
  // Signal labels in the 11-wide layout: "A0".."A10" for the left side,
  // then "B0".."B10" for the bottom, whatever the size.
  const char* const* signal_labels;
  Relocation relocation;

  int PinsPerSide() const { return device_type / 2; }
};

// Every chip, largest first: the order the Device command cycles through.
std::span<const Device> Devices();

// The row of a size, of an ID byte, of a design file's type bytes; null for
// anything else.
const Device* DeviceOfType(int16_t device_type);
const Device* DeviceOfIdByte(uint8_t id_byte);
const Device* DeviceOfTypeBytes(TypeBytes type);

// The size that follows `device_type` in the cycle (22 -> 18 -> 14 -> 22);
// any other value gives the first size.
int16_t NextDeviceType(int16_t device_type);

// The chip's name for a size, "Unknown" for any other value (0 included).
std::string DeviceName(uint8_t size);

// Every chip's name, or size, in the table's order, for messages: joined
// by ", " with `last` before the last one ("ispGDS22, ispGDS18 or
// ispGDS14", "22, 18, 14").
std::string DeviceNames(std::string_view last);
std::string DeviceSizes(std::string_view last);

}  // namespace gds
