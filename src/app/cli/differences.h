// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a difference (core/design_diff.h) in the terms a user
// thinks in: each crossing by its two pins, each pin's mode, each ID
// character, an ID bit's byte, and the fuse cells that no design fact
// holds. verify names the file against the chip, diff two files.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/design_diff.h"

namespace gds {

// Before the line of a difference in the bytes alone.
constexpr std::string_view kStoredOnlyText = "stored only (the chip holds the same): ";

// The words of a change, for one line of text and for JSON.
std::string PinLabel(int16_t device_type, int side, int pin);   // "B0"
std::string PinNumberOf(int16_t device_type, int side, int pin); // "28"
std::string ModeWord(int mode);                                  // "wire"
std::string CrossingWord(int cell);                               // "connected", "open", "open (7)"
std::string IdCharacterWord(int byte);                            // "'A' (41)", "'\x01' (01)"

// One line: "crossing A1 (pin 2) x B1 (pin 27): connected in the file, open on the chip",
// with `a_name` and `b_name` naming the two sides ("in the file", "on the chip").
std::string ChangeLine(int16_t device_type, const DesignChange& change, const std::string& a_name,
                       const std::string& b_name);

// One change as a JSON object: "kind" (device, crossing, pin, id, idbit, cell),
// where it is, and both sides under `a_key` and `b_key` ("expected" and
// "read" for verify, "a" and "b" for diff).
nlohmann::json ChangeJson(int16_t device_type, const DesignChange& change, const char* a_key, const char* b_key);

}  // namespace gds
