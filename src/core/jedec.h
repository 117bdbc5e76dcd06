// SPDX-License-Identifier: GPL-3.0-or-later
// JEDEC fuse files (.jed), the form in which programmable-logic designs
// travel between design tools and programmers, for the chip's image.
//
// Fuse n is cell n % 24 of row n / 24 of the image, its state the cell as
// the chip stores it, 384 fuses in all. Written: STX, a short header
// line, a note naming the device (N DEVICE ispGDS22*), a note with
// the four ID characters, QF384*, F0*, one L field per row, the fuse
// checksum C, ETX and the transmission checksum.
//
// Read: any legal layout (fields in any order and over any lines, L and K
// fuse lists, a default F, notes); the fields that describe test vectors,
// pins and the like (QP, QV, P, V, X, J, and fields this reader does not
// know) are accepted and named as ignored. The device comes from the
// N DEVICE note or from the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fusemap.h"

namespace gds {

struct JedecDesign {
  int16_t device_type = 0;  // 22, 18 or 14
  FuseImage image{};        // every cell 0 or 1
};

struct JedecWriteInfo {
  int cells_written_as_one = 0;  // cells other than 0 and 1, written as 1
};

// The .jed text for `image` on the chip of `device_type` (a size of the
// device table). A cell other than 0 or 1 is written as fuse state 1 and
// counted in `info`.
std::string EncodeJedec(int16_t device_type, const FuseImage& image, JedecWriteInfo* info = nullptr);

// What DecodeJedec read, or why it refused the file.
struct JedecRead {
  JedecDesign design;   // as read, when ok()
  std::string refusal;  // one line naming the field and its line; "" when read
  bool ok() const { return refusal.empty(); }
};

// Reads a .jed file's whole text. `forced_device` is 0 when the caller
// names no device, else 22, 18 or 14: a file whose N DEVICE note names
// another chip is refused. On refusal the error is one line naming the
// field and its line. `ignored`, when given, receives one line naming the
// fields accepted and ignored, or "" when there were none.
JedecRead DecodeJedec(std::string_view text, int16_t forced_device, std::string* ignored = nullptr);

// Ends in ".jed" in any letter case, after at least one character.
bool HasJedecExtension(std::string_view name);

}  // namespace gds
