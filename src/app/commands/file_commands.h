// SPDX-License-Identifier: GPL-3.0-or-later
// The Save File and Load File commands: the dialogs around reading and
// writing design files (app/design_io.h), and the same loading for a file
// named on the command line or dropped on the window. The command names
// are the system's own. Names typed in the prompt are shown as typed and
// given to the file system in UTF-8.
#pragma once

#include <string>

#include "app/context.h"
#include "os/files.h"

namespace gds {

void SaveDesign(AppContext& ctx);
void LoadDesign(AppContext& ctx);

// Load File after its prompt, for the file `name` (UTF-8): looked up ignoring
// letter case, then loaded with the same notices, in the format its
// extension names (the design file's for the prompt's names). A refused
// file's reason, and what a file holds that the design cannot, go to
// standard error.
void LoadDesignFile(AppContext& ctx, const std::string& name);

// The design named on the command line, loaded as Load File loads the same
// name typed; a name that ends in the extension of a format the programs
// read (.GDS, .txt, .jed, in any letter case: app/formats.h) gets nothing
// added and is read in that format, with the same notices.
void OpenDesignArgument(AppContext& ctx, const std::string& argument);

// A file dropped on the window: a file of a format the programs read is
// loaded as Load File loads it, after asking when the design has unsaved
// changes; any other file is refused with a notice.
void LoadDroppedFile(AppContext& ctx, const std::string& path);

// SaveDesign with the writer's system calls replaced, so that tests can make
// the write fail part way.
void SaveDesign(AppContext& ctx, const WriteCalls& calls);

}  // namespace gds
