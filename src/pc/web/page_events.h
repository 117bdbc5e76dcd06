// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of the events the page puts in the ring of the memory it shares
// with the program (page/shared.js lays the ring out; each event is four
// words, [kind, a, b, c]). They are defined here once: the program reads
// this header, and the build writes the page's copy, page_events.js, from
// the enum below (make_page_events.cmake), the names in lower camel case
// (ButtonDown is GdsPageEvents.buttonDown). Add a kind here, one
// "Name = number," a line.
#pragma once

#include <cstdint>

namespace gds {

enum class PageEventKind : int32_t {
  Move = 1,         // a x, b y, in canvas pixels
  ButtonDown = 2,   // a x, b y, c the button (0 the left one)
  ButtonUp = 3,     // as a press
  Key = 4,          // a the key's code, b its modifiers (pc/platform.h)
  ExtendedKey = 5,  // a the scan code, b the modifiers
  Cable = 6,        // a the page's cable, by its place in the page's list
};

}  // namespace gds
