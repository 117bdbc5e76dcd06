// Designs in and out of gdsprog's files, in the format each file's
// extension names (any letter case): .gds the design file, .txt the text
// form, .png (written only) the editor's screen showing the design. A
// .gds file is read as the editor's Load reads it, and every file is
// written whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/run.h"
#include "core/design.h"

namespace gds {

enum class DesignFormat : uint8_t { Gds, Text, Png };

std::optional<DesignFormat> FormatOfName(std::string_view path);

// 0 when `path` names a format that can be written; otherwise says why and
// returns kExitUsage. Checked before any work starts.
int CheckOutputName(Run& run, const std::string& path);

// 0 when `path` may be written; otherwise says why and returns kExitFile.
// Checked before the chip is read, which takes seconds.
int CheckOutputWritable(Run& run, const std::string& path);

// Reads the design in `path`. A design file that holds bytes the design
// cannot hold is read as the editor would load it, with one warning.
// Returns 0; or, after saying why, kExitUsage for a name without a format
// that can be read, kExitFile for a file that cannot be read.
int ReadDesignInput(Run& run, const std::string& path, Design& design);

// Writes `design` to `path`; `cable_line` is the title's cable line of a
// picture. Returns 0, or kExitFile after saying why.
int WriteDesignOutput(Run& run, const std::string& path, const Design& design, const std::string& cable_line);

}  // namespace gds
