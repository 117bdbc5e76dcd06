// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's screen showing a design, as a picture: what gdsedit shows
// once Load File has loaded the design and the user has clicked OK, drawn
// by the same screen code on the headless platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/design.h"

namespace gds {

struct ScreenPicture {
  bool labels = false;     // signal labels, as after Pin/Label
  bool mono = false;       // the monochrome scheme, as gdsedit M
  // The title's third line, e.g. "Cable: simulated ispGDS22" for a chip
  // read; empty: as the editor draws it with no cable.
  std::string cable_line;
};

// The screen as a PNG file's bytes; false when encoding failed.
bool DrawEditorScreen(const Design& design, const ScreenPicture& picture, std::vector<uint8_t>& png);

}  // namespace gds
