// SPDX-License-Identifier: GPL-3.0-or-later
// Design files on disk: the core's encoding written and read through the
// os layer's careful file calls. Shared by the editor's Save and Load, the
// recovery file written when the program is ended with unsaved changes,
// and the command-line tool.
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

// Reads a design file. Only on Loaded are `device_type` and `image` written
// (the first 386 bytes of a longer file count); otherwise both are left as
// they were. Type bytes and cell values are taken as they are. `reason`,
// when given, gets the system's reason for NotFound and CannotOpen. A file
// another program is writing in place is waited for as `turn` says, then
// CannotOpen, "in use by another program".
LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image,
                          std::string* reason = nullptr, const ReadTurn& turn = {});

// The largest JEDEC fuse file read; test vectors make them far larger than
// the 384 fuses alone.
constexpr size_t kMaxJedecFileBytes = size_t{4} << 20;

// Reads a JEDEC fuse file (core/jedec.h) as ReadDesignFile reads a design
// file; the device comes from its N DEVICE note. A file that is refused, or
// larger than kMaxJedecFileBytes, is Invalid with the reader's one line in
// `reason`. On Loaded, `ignored` (when given) gets the line naming the
// fields that were ignored, or "".
LoadResult ReadJedecFile(const std::string& path, int16_t& device_type, FuseImage& image,
                         std::string* reason = nullptr, std::string* ignored = nullptr, const ReadTurn& turn = {});

// ReadJedecFile for a name ending in .jed (any case), else ReadDesignFile.
LoadResult ReadAnyDesignFile(const std::string& path, int16_t& device_type, FuseImage& image,
                             std::string* reason = nullptr, std::string* ignored = nullptr,
                             const ReadTurn& turn = {});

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
