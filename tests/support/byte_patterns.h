// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes for the file writer's tests: patterns that tell any two contents
// apart, even when one is cut short.
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace gds::test {

inline Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace gds::test
