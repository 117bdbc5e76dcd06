// SPDX-License-Identifier: GPL-3.0-or-later
// The design's text form: what the editor shows of a design, one fact per
// line, in a fixed order, so that a diff of two designs reads as what
// changed and a design can be kept in version control or written by hand.
//
//   # comments run from '#' to the end of the line
//   device ispGDS22
//   id "ABCD" 41 42 43 44      the four ID characters, and as hex bytes
//   pin  1 A0  open            every pin: package number, signal label, mode
//   pin 28 B0  gnd             modes: open buffer inverter vcc gnd wire
//   connect A0 B3              a connected crossing: left pin, bottom pin
//   cell A1 B2 7               a crossing byte other than 0 or 1 (shown open)
//   idbit 13 2                 an ID bit byte other than 0 or 1 (shown set)
//
// The last two keep the odd bytes that a loaded design file can bring in
// and that the editor saves back unchanged, so that a file goes to text and
// back byte for byte. Only the chip's active pins and crossings are
// written: the image of a design depends on nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/design.h"

namespace gds {

// One line of the text form and what it is about: "device", "id",
// "pin A3", "crossing A0 B3" or "idbit 13". A plainly open crossing and a
// plain ID bit have no line.
struct DesignTextLine {
  std::string key;
  std::string text;
};

// The lines of `design` in the order the text form writes them.
std::vector<DesignTextLine> DesignTextLines(const Design& design);

// The whole text form: a short header comment, then the lines.
std::string FormatDesignText(const Design& design);

struct DesignTextError {
  int line = 0;         // counted from 1
  std::string message;  // what was expected there, and what was found
};

// Reads the text form into `design`: a cleared design of the device named,
// with what the lines say. Pins not listed are open, an absent ID is four
// zero bytes. On an error `design` is left as it was.
std::optional<DesignTextError> ParseDesignText(std::string_view text, Design& design);

}  // namespace gds
