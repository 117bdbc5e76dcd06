// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's view of a chip's image: the design with a chip's own ID, the
// ID a chip holds, and the fingerprints the production log keeps of both.
#pragma once

#include <string>

#include "core/design.h"
#include "core/fusemap.h"

namespace gds {

// The cells as bytes 0 or 1, row by row, hashed: the SHA-256 of the 384
// bytes, in lower-case hex.
std::string ImageSha256(const FuseImage& image);
// The design's image with the ID cells cleared (0): the same for every
// chip of one design, whatever ID each gets.
std::string DesignSha256(const Design& design);

// `design` with `id` (four characters) as its ID.
Design WithId(const Design& design, const std::string& id);
// The four ID characters the ID rows (11 and 12) of `image` hold.
std::string IdOfImage(const FuseImage& image);

}  // namespace gds
