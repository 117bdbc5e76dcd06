// SPDX-License-Identifier: GPL-3.0-or-later
// Golden-image check for canvas renders, against the reference PNGs under
// tests/platform/golden (the shared rule: a missing reference is written
// and fails; a mismatch saves the render under the build directory).
#pragma once

#include <string>

#include "support/golden_image.h"

namespace gds::testing {

inline ::testing::AssertionResult MatchesGolden(const Canvas& canvas, const std::string& name) {
  return test::MatchesReferenceImage(canvas, GDS_GOLDEN_DIR, GDS_TEST_OUTPUT_DIR, name);
}

}  // namespace gds::testing
