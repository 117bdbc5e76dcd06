// SPDX-License-Identifier: GPL-3.0-or-later
// Design files written to disk: the core's encoding through the os layer's
// careful writer, for the editor's Save, the recovery file written when the
// program is ended with unsaved changes, and the command-line tool. Files
// of every format are read through their rows in app/formats.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/design.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"

namespace gds {

// Writes the design file for `device_type` and `image` atomically (see
// WriteFileAtomically): a failed write leaves the old file as it was.
FileWrite WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                          const WriteCalls& calls = {});

// Keeps unsaved work when the program is ended from outside: the bytes Save
// would write, in gdsedit-recovered-YYYYMMDD-HHMMSS.GDS (local time of
// `now`) in the current folder, or with "-2", "-3", ... added when that name
// is taken. Never over an existing file. Where the current folder takes no
// new file, the same in `state_folder` (made when missing), when given.
struct RecoveryWrite {
  FileWrite written;
  std::string path;  // the name written, or the last one tried
};
RecoveryWrite WriteRecoveryFile(const Design& design, std::time_t now, const std::string& state_folder = {});

// The line that names a backup an interrupted save left (FileWrite's
// interrupted_backups, InterruptedSaveBackups), with the local time it was
// kept at.
std::string InterruptedSaveText(const LeftBackup& backup);

}  // namespace gds
