// SPDX-License-Identifier: GPL-3.0-or-later
// The device commands' own words, shared by the editor's Read, Program and
// Verify and by the command-line tool, which says the same things.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/device.h"
#include "isp/chip.h"

namespace gds {

constexpr const char* kNoCableText = "No RIZ Idavavariz or ISP cable is attached.";
constexpr const char* kInvalidIdText = "Invalid ID. Cannot read device. Check power & connections.";
constexpr const char* kVerifiesOkText = "Device Verifies OK.";
constexpr const char* kFailedVerifyText = "Device FAILED verify.";

// A chip type's name as the messages join it in (0 and other sizes give
// "Unknown").
inline std::string ChipNameOf(int16_t device_type) { return DeviceName(static_cast<uint8_t>(device_type)); }

// "Device ID (ispGDS18) does not match current device type."
inline std::string MismatchText(int16_t chip_type) {
  return "Device ID (" + ChipNameOf(chip_type) + ") does not match current device type.";
}

// What the user is told when a device command cannot open the chip
// (OpenChip); `invalid_id` for a read that found no chip of the family.
inline std::string ChipCheckText(const ChipCheck& check, std::string_view invalid_id = kInvalidIdText) {
  switch (check.result) {
    case ChipCheckResult::Ready:
    case ChipCheckResult::Ended: break;  // nothing is said: the program ends
    case ChipCheckResult::NoCable: return kNoCableText;
    case ChipCheckResult::InvalidId: return std::string(invalid_id);
    case ChipCheckResult::WrongChip: return MismatchText(check.chip_type);
  }
  return {};
}

// The busy message of a command at work: "Reading Device (ispGDS22)...".
inline std::string BusyText(std::string_view verb, int16_t device_type) {
  return std::string(verb) + " Device (" + ChipNameOf(device_type) + ")...";
}

}  // namespace gds
