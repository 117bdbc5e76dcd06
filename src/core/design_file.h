// SPDX-License-Identifier: GPL-3.0-or-later
// The design file's bytes: 386 of them, two type bytes then the 384 fuse
// cells of the image row by row. Encoding and decoding only; reading and
// writing the files is app/design_io.h, on the os layer's file calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"

namespace gds {

constexpr int kDesignFileSize = 2 + kFuseRows * kFuseCells;  // 386
constexpr std::string_view kDesignFileExtension = ".GDS";

// Type bytes 0 and 1 of each chip (device table); 0 0 for any other size.
TypeBytes TypeBytesFor(int16_t device_type);
// Any pair that is never written (1 1, or a byte above 1) reads as the
// largest chip (kDefaultDeviceType).
int16_t DeviceTypeFor(TypeBytes type);

// The name typed by the user followed by ".GDS", letter case as typed; a
// name that already ends in ".GDS" (in any letter case) is taken as it is.
std::string DesignFileName(std::string_view typed);
// Ends in ".GDS" in any letter case, after at least one character.
bool HasDesignFileExtension(std::string_view name);

enum class LoadResult : uint8_t {
  Loaded,
  NotFound,    // no such file, or not a regular file
  CannotOpen,  // exists but cannot be opened for reading
  Invalid,     // shorter than 386 bytes, or reading failed
};

// The whole contents of a design file.
using DesignFileBytes = std::array<uint8_t, kDesignFileSize>;

// The bytes a design file holds for `device_type` and `image`.
DesignFileBytes EncodeDesignFile(int16_t device_type, const FuseImage& image);

// Decodes the contents of a design file already read: Invalid for fewer
// than 386 bytes, leaving `device_type` and `image` as they were; otherwise
// Loaded, from the first 386 bytes. Never NotFound or CannotOpen.
LoadResult DecodeDesignFile(std::span<const uint8_t> bytes, int16_t& device_type, FuseImage& image);

// The bytes the editor's Save writes for `design`: its size's type bytes
// and the image BuildFuseMap makes of it.
DesignFileBytes EncodeDesign(const Design& design);

// The design the editor's Load makes of a design file's bytes: the size
// from the type bytes, the rest by UnpackFuseMap, Changed false, LabelMode
// kept. Invalid for fewer than 386 bytes, leaving `design` as it was.
LoadResult DecodeDesign(std::span<const uint8_t> bytes, Design& design);

// The bytes of a file that the design loaded from it cannot hold: where
// they differ from what Save writes for that design (a template cell, a
// pin code that is never written, an unknown type pair, a cell of a chip
// index without a pin of its own), and whatever follows the 386 bytes.
struct UnheldBytes {
  int count = 0;          // among the first 386
  int first_offset = -1;  // the first of them, -1 for none
  size_t beyond = 0;      // bytes after the 386th
  bool Any() const { return count > 0 || beyond > 0; }
};
UnheldBytes FindUnheldBytes(std::span<const uint8_t> bytes, const Design& loaded);

}  // namespace gds
