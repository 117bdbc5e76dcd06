// SPDX-License-Identifier: GPL-3.0-or-later
// Fuse images written out as text, one string of 24 '0'/'1' per row, so
// that expected images read like the chip's own table.
#pragma once

#include <string>

#include "core/fusemap.h"

namespace gds::test {

// The starting pattern: all 1 in cells 0..17, then the row address code.
inline constexpr const char* kTemplateText[kFuseRows] = {
    "111111111111111111000000",  // 0
    "111111111111111111100000",  // 1
    "111111111111111111010000",  // 2
    "111111111111111111110000",  // 3
    "111111111111111111001000",  // 4
    "111111111111111111101000",  // 5
    "111111111111111111011000",  // 6
    "111111111111111111111000",  // 7
    "111111111111111111000100",  // 8
    "111111111111111111100100",  // 9
    "111111111111111111010100",  // 10
    "111111111111111111110100",  // 11
    "111111111111111111001100",  // 12
    "111111111111111111111110",  // 13
    "111111111111111111111101",  // 14
    "111111111111111111111111",  // 15
};

inline FuseImage ImageFromText(const char* const (&rows)[kFuseRows]) {
  FuseImage image{};
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) image[r][c] = rows[r][c] == '1' ? 1 : 0;
  }
  return image;
}

// What a cleared design of any size builds: the template with the ID rows
// 11 and 12 all 0 in cells 0..15.
inline FuseImage ClearedImage() {
  FuseImage image = ImageFromText(kTemplateText);
  for (int c = 0; c < 16; ++c) image[11][c] = image[12][c] = 0;
  return image;
}

inline std::string RowText(const FuseRow& row) {
  std::string text;
  for (uint8_t cell : row) text += cell == 0 ? '0' : cell == 1 ? '1' : '?';
  return text;
}

}  // namespace gds::test
