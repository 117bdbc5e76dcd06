// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between two chip images, or two designs, in the design's
// terms: the one comparison behind gdsprog's diff and verify.
//
// By default it compares what the chip would hold: a cell or ID bit byte
// other than 0 counts as 1, as it is programmed. Bytes that differ only as
// stored (a crossing byte of 7 against 1, an ID bit byte of 2 against 1,
// which design files from elsewhere bring in and the editor saves back)
// are listed apart, as stored only; compared as stored bytes they are
// differences like any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/fusemap.h"

namespace gds {

enum class ChangeKind : uint8_t { Device, Crossing, PinMode, IdCharacter, IdBit, Cell };

struct DesignChange {
  ChangeKind kind = ChangeKind::Cell;
  int side = 0;    // PinMode: 0 left, 1 bottom
  int pin = 0;     // PinMode: the pin; Crossing: the left pin; IdCharacter: 0..3; IdBit: 0..31
  int column = 0;  // Crossing: the bottom pin
  int row = 0;     // Cell
  int cell = 0;    // Cell
  int a = 0;       // the first side's byte (a size, a crossing, a mode, an ID character or bit, a cell)
  int b = 0;       // the second's
  // The text form's fact it is about ("device", "id", "pin A3",
  // "crossing A0 B3", "idbit 13"; empty for a cell), with that fact's line
  // on each side, none where the fact has no line (an open crossing).
  std::string key;
  std::optional<std::string> a_line;
  std::optional<std::string> b_line;
};

enum class Compared : uint8_t {
  AsProgrammed,  // what the chip would hold: any byte but 0 is a 1
  AsStored,      // the bytes themselves
};

struct DesignDiff {
  // In this order of kinds: the device alone when the sizes differ, then
  // crossings, pins, ID characters, ID bit bytes, and last the cells that
  // no fact of a design shows (a template cell, an address code, a chip
  // place without a pin, a pin code never written).
  std::vector<DesignChange> changes;
  // The bytes that differ where the chip would hold the same; always
  // empty when compared AsStored.
  std::vector<DesignChange> stored_only;
  bool Same() const { return changes.empty(); }
};

// `a` on a chip of `a_type` against `b` on a chip of `b_type`, each read
// as the design UnpackFuseMap makes of it.
DesignDiff CompareImages(int16_t a_type, const FuseImage& a, int16_t b_type, const FuseImage& b,
                         Compared compared = Compared::AsProgrammed);

// Two designs, as the images BuildFuseMap makes of them.
DesignDiff CompareDesigns(const Design& a, const Design& b, Compared compared = Compared::AsProgrammed);

// Every cell in which two images differ, as Cell changes in row and cell
// order (AsProgrammed: their bits).
std::vector<DesignChange> DifferingCells(const FuseImage& a, const FuseImage& b,
                                         Compared compared = Compared::AsProgrammed);

// A line of the text form that differs between two designs: its key and
// the line on each side, none where that side has no such line.
struct DesignDifference {
  std::string key;
  std::optional<std::string> a;
  std::optional<std::string> b;
};

// The differing lines of the text forms behind `changes`, once each, in
// the text form's order; cells have no line.
std::vector<DesignDifference> TextDifferences(const std::vector<DesignChange>& changes);

}  // namespace gds
