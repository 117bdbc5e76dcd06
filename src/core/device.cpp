// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/device.h"

#include <vector>

#include "core/word_list.h"

namespace gds {
namespace {

// Holds the constant table of the three chips and answers lookups by size, ID byte or type bytes
// with a linear scan over it. A lookup returns a pointer into the table, valid for the whole run,
// or null when no row matches. Row order carries meaning: the first row is the default size, and
// the cycle and the joined name lists follow the table. In every row, taking a design pin to its
// chip index through chip_of_design and back through design_of_chip must give the same pin, for
// all pins the chip has.
constexpr const char* kSignalLabels[2 * kMaxPins] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7",
                                                     "A8", "A9", "A10", "B0", "B1", "B2", "B3", "B4",
                                                     "B5", "B6", "B7", "B8", "B9", "B10"};
// The bottom pins start right after the chip's own left pins: B0 is entry 11 here, 9 and 7 in the
// two tables below, whereas in kSignalLabels it is entry 11 for each chip. Single digits carry a
// leading space, so a comparison with typed text has to trim first.
constexpr const char* kPinNumbers22[22] = {" 1", " 2", " 3", " 5", " 6", " 8", " 9", "10", "12", "13", "14",
                                           "28", "27", "26", "24", "23", "22", "20", "19", "17", "16", "15"};
constexpr const char* kPinNumbers18[18] = {" 1", " 2", " 3", " 5", " 7", " 8", "10", "11", "12",
                                           "24", "23", "22", "20", "19", "17", "15", "14", "13"};
constexpr const char* kPinNumbers14[14] = {" 1", " 2", " 3", " 6", " 8", " 9", "10",
                                           "20", "19", "18", "16", "13", "12", "11"};

// clang-format off
constexpr Device kDevices[] = {
    {
        .device_type = 22,
        .id_byte = 0x72,
        .name = "ispGDS22",
        .type_bytes = {.byte0 = 0, .byte1 = 1},
        .pin_numbers = kPinNumbers22,
        .signal_labels = kSignalLabels,
        .relocation = {.design_of_chip = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                       .chip_of_design = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    },
    {
        .device_type = 18,
        .id_byte = 0x71,
        .name = "ispGDS18",
        .type_bytes = {.byte0 = 1, .byte1 = 0},
        .pin_numbers = kPinNumbers18,
        .signal_labels = kSignalLabels,
        .relocation = {.design_of_chip = {0, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8},
                       .chip_of_design = {0, 1, 2, 3, 6, 7, 8, 9, 10, 9, 10}},
    },
    {
        .device_type = 14,
        .id_byte = 0x70,
        .name = "ispGDS14",
        .type_bytes = {.byte0 = 0, .byte1 = 0},
        .pin_numbers = kPinNumbers14,
        .signal_labels = kSignalLabels,
        .relocation = {.design_of_chip = {0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6},
                       .chip_of_design = {0, 1, 2, 7, 8, 9, 10, 7, 8, 9, 10}},
    },
};
// clang-format on
static_assert(kDevices[0].device_type == kDefaultDeviceType, "the first row is the largest chip");

// `text` turns each row into the string to list.
template <typename Text>
std::string Joined(std::string_view last, Text text) {
  std::vector<std::string> items;
  for (const Device& device : kDevices) items.push_back(text(device));
  return JoinedList(items, last);
}

// The first matching row wins, so sizes, ID bytes and type byte pairs must each stay unique across
// the rows.
template <typename Match>
const Device* Find(Match match) {
  for (const Device& device : kDevices) {
    if (match(device)) return &device;
  }
  return nullptr;
}

}  // namespace

std::span<const Device> Devices() { return kDevices; }

const Device* DeviceOfType(int16_t device_type) {
  return Find([device_type](const Device& d) { return d.device_type == device_type; });
}

const Device* DeviceOfIdByte(uint8_t id_byte) {
  return Find([id_byte](const Device& d) { return d.id_byte == id_byte; });
}

// The pair 1 1 belongs to no row and gives null, so a caller needs a fallback of its own.
const Device* DeviceOfTypeBytes(TypeBytes type) {
  return Find([type](const Device& d) { return d.type_bytes == type; });
}

int16_t NextDeviceType(int16_t device_type) {
  const std::span<const Device> all = Devices();
  // Stops before the last row, so 14 and any unknown size both drop through to the first row's
  // size.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].device_type == device_type) return all[i + 1].device_type;
  }
  return all.front().device_type;
}

std::string DeviceName(uint8_t size) {
  const Device* device = DeviceOfType(size);
  return device != nullptr ? device->name : "Unknown";
}

std::string DeviceNames(std::string_view last) {
  return Joined(last, [](const Device& d) { return std::string(d.name); });
}

std::string DeviceSizes(std::string_view last) {
  return Joined(last, [](const Device& d) { return std::to_string(d.device_type); });
}

}  // namespace gds
