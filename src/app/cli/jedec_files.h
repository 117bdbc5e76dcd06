// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog's side of JEDEC fuse files: the design to and from the fuse
// image that core/jedec.h writes and reads, with what gdsprog says about
// it (the fields it ignored, the cells it wrote as 1) and --device.
#pragma once

#include <string>
#include <string_view>

#include "app/cli/run.h"
#include "core/design.h"
#include "os/status.h"

namespace gds {

// Not ok, with the reader's one line after `shown`, for a file that is not
// a design we can use.
Status DecodeJedecInput(Run& run, const std::string& shown, std::string_view text, Design& design);

// The file's text; cells other than 0 and 1 are written as 1, and said once.
std::string EncodeJedecOutput(Run& run, const std::string& shown, const Design& design);

}  // namespace gds
