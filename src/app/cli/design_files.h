// SPDX-License-Identifier: GPL-3.0-or-later
// Designs in and out of gdsprog's files, in the format each file's
// extension names (any letter case) or --from and --to name: .gds the
// design file, .txt the text form, .jed a JEDEC fuse file, .png (written
// only) the editor's screen showing the design. "-" is standard input or
// output, read whole or written at once, and needs --from or --to. A .gds
// file is read as the editor's Load reads it, and every file is written
// whole or not at all.
//
// A refusal is a Status whose line says why: the place functions' are bad
// usage (exit code 1), the reading and writing ones' a file that cannot be
// used (exit code 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/run.h"
#include "core/design.h"
#include "os/status.h"

namespace gds {

enum class DesignFormat : uint8_t { Gds, Text, Jedec, Png };

std::optional<DesignFormat> FormatOfName(std::string_view path);
// Its name for --from and --to: "gds", "txt", "jed", "png".
const char* FormatName(DesignFormat format);

// Where a design is read from or written to.
struct DesignPlace {
  std::string path;  // as given; "-" for standard input or output
  DesignFormat format = DesignFormat::Gds;
  bool Standard() const { return path == "-"; }
  // How messages name it: the path, or "standard input"/"standard output".
  std::string shown;
};

// The input or the output `path` in the format --from or --to gives, else
// its extension's. Checked before any work starts.
Status InputPlace(const Run& run, const std::string& path, DesignPlace& place);
Status OutputPlace(const Run& run, const std::string& path, DesignPlace& place);

// Not ok when the output at `place` cannot be written (a folder, a place
// without the right to create it). Checked before the chip is read, which
// takes seconds.
Status CheckOutputWritable(const DesignPlace& place);

// Reads the design at `place`. A design file that holds bytes the design
// cannot hold is read as the editor would load it, with one warning.
Status ReadDesignInput(Run& run, const DesignPlace& place, Design& design);

// Writes `design` to `place`; `cable_line` is the title's cable line of a
// picture.
Status WriteDesignOutput(Run& run, const DesignPlace& place, const Design& design, const std::string& cable_line);

}  // namespace gds
