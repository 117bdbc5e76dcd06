// Design files on disk: the core's encoding written and read through the
// os layer's careful file calls. Shared by the editor's Save and Load and by
// the command-line tool.
#pragma once

#include <cstdint>
#include <string>

#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"

namespace gds {

// Writes the design file for `device_type` and `image` atomically (see
// WriteFileAtomically): a failed write leaves the old file as it was.
SaveResult WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                           const WriteCalls& calls = {});

// Reads a design file. Only on Loaded are `device_type` and `image` written
// (the first 386 bytes of a longer file count); otherwise both are left as
// they were. Type bytes and cell values are taken as they are.
LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image);

}  // namespace gds
