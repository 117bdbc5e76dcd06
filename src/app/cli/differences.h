// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between two designs in the terms a user thinks in: each
// crossing by its two pins, each pin's mode, each ID character, and last
// the fuse cells that no design fact holds (the template's address cells,
// the copies the smaller chips keep of used crossings). verify compares
// the file with what the chip holds, diff two files.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/fusemap.h"

namespace gds {

enum class ChangeKind : uint8_t { Device, Crossing, PinMode, IdCharacter, Cell };

struct DesignChange {
  ChangeKind kind = ChangeKind::Cell;
  int side = 0;      // PinMode: 0 left, 1 bottom
  int pin = 0;       // PinMode: the pin; Crossing: the left pin; IdCharacter: 0..3
  int column = 0;    // Crossing: the bottom pin
  int row = 0;       // Cell
  int cell = 0;      // Cell
  int a = 0;         // the first design's byte (a mode, a crossing, an ID character, a cell)
  int b = 0;         // the second's
};

// Every difference between `a` and `b`, in that order of kinds; the device
// alone when the sizes differ. Crossings and pins are those of the chip.
std::vector<DesignChange> CompareDesigns(const Design& a, const Design& b);

// The cells where the chip's image `read` differs from `expected` and that
// the design read from it cannot hold, so CompareDesigns does not see them.
std::vector<DesignChange> CellsOutsideTheDesign(const FuseImage& expected, const FuseImage& read,
                                                int16_t device_type);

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

// One change as a JSON object: "kind" (device, crossing, pin, id, cell),
// where it is, and both sides under `a_key` and `b_key` ("expected" and
// "read" for verify, "a" and "b" for diff).
nlohmann::json ChangeJson(int16_t device_type, const DesignChange& change, const char* a_key, const char* b_key);

}  // namespace gds
