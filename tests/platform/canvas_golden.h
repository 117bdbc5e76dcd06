// Golden-image check for canvas renders. The reference PNG lives in the
// source tree; when it is missing the render is written there and the test
// fails (look at it, then commit it); on a mismatch the render is saved
// under the build directory next to a note of where the pixels differ.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace gds::testing {

inline std::string GoldenPath(const std::string& name) {
  return std::string(GDS_GOLDEN_DIR) + "/" + name + ".png";
}

inline std::string ActualPath(const std::string& name) {
  std::filesystem::create_directories(GDS_TEST_OUTPUT_DIR);
  return std::string(GDS_TEST_OUTPUT_DIR) + "/" + name + ".actual.png";
}

inline ::testing::AssertionResult MatchesGolden(const Canvas& canvas, const std::string& name) {
  const std::string golden = GoldenPath(name);
  if (!std::filesystem::exists(golden)) {
    std::filesystem::create_directories(GDS_GOLDEN_DIR);
    if (!WritePng(golden, canvas)) {
      return ::testing::AssertionFailure() << "no reference image, and writing " << golden << " failed";
    }
    return ::testing::AssertionFailure()
           << "no reference image: wrote " << golden << "; check it and run again";
  }
  std::vector<uint8_t> expected;
  int width = 0, height = 0;
  if (!ReadPng(golden, expected, width, height)) {
    return ::testing::AssertionFailure() << "cannot read " << golden;
  }
  const std::string actual = ActualPath(name);
  if (width != kScreenWidth || height != kScreenHeight) {
    WritePng(actual, canvas);
    return ::testing::AssertionFailure() << golden << " is " << width << "x" << height
                                         << ", the canvas 640x480; render saved as " << actual;
  }
  int differing = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (canvas.ScreenPixel(x, y) != expected[static_cast<size_t>(y) * kScreenWidth + x]) {
        if (differing++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    }
  }
  if (differing == 0) {
    std::filesystem::remove(actual);
    return ::testing::AssertionSuccess();
  }
  WritePng(actual, canvas);
  return ::testing::AssertionFailure() << differing << " pixels differ from " << golden
                                       << ", the first at (" << first_x << ", " << first_y
                                       << "); render saved as " << actual;
}

}  // namespace gds::testing
