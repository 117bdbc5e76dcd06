// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/chip_image.h"

#include <nettle/sha2.h>

#include <array>

namespace gds {

// Fingerprints fuse images and carries the serial ID into and out of a design. Each cell is
// reduced to a byte 0 or 1 before hashing, so any nonzero cell counts the same. The design's
// fingerprint blanks the ID rows of a freshly built image and goes through the same hash, which is
// why designs that differ in ID alone share it.
std::string ImageSha256(const FuseImage& image) {
  std::array<uint8_t, kFuseRows * kFuseCells> bytes{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) bytes[static_cast<size_t>(r * kFuseCells + c)] = image[r][c] != 0 ? 1 : 0;
  }
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string DesignSha256(const Design& design) {
  FuseImage image = BuildFuseMap(design);
  for (const int row : {kIdHighRow, kIdLowRow}) {
    for (int c = 0; c < kIdCells; ++c) image[row][c] = 0;
  }
  return ImageSha256(image);
}

Design WithId(const Design& design, const std::string& id) {
  Design with = design;
  for (int k = 0; k < kIdCharacters; ++k) {
    // A short ID is filled up with zero bytes. Bits go in lowest first: 'A' (0x41) sets bits 0 and
    // 6 of its eight.
    const auto byte = static_cast<uint8_t>(k < static_cast<int>(id.size()) ? id[static_cast<size_t>(k)] : 0);
    for (int b = 0; b < 8; ++b) with.IdBits[8 * k + b] = static_cast<uint8_t>((byte >> b) & 1);
  }
  return with;
}

std::string IdOfImage(const FuseImage& image) {
  Design design;
  ClearDesign(design);
  UnpackFuseMap(design, image);
  std::string id;
  for (int k = 0; k < kIdCharacters; ++k) id += static_cast<char>(PackBits(&design.IdBits[8 * k]));
  return id;
}

}  // namespace gds
