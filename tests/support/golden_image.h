// SPDX-License-Identifier: GPL-3.0-or-later
// Golden-image check of a whole screen. The reference PNG lives in the
// source tree: when it is missing the render is written there and the
// check fails (look at it, then commit it); on a mismatch the render is
// saved under `output_dir` as NAME.actual.png and the check fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/gfx/canvas.h"

namespace gds::test {

inline ::testing::AssertionResult MatchesReferenceImage(const Canvas& canvas, const std::string& reference_dir,
                                                         const std::string& output_dir, const std::string& name) {
  const std::string reference = reference_dir + "/" + name + ".png";
  if (!std::filesystem::exists(reference)) {
    std::filesystem::create_directories(reference_dir);
    if (!WritePng(reference, canvas)) {
      return ::testing::AssertionFailure() << "no reference image, and writing " << reference << " failed";
    }
    return ::testing::AssertionFailure() << "no reference image: wrote " << reference
                                         << "; look at it, then run again";
  }
  std::vector<uint8_t> expected;
  int width = 0, height = 0;
  if (!ReadPng(reference, expected, width, height)) {
    return ::testing::AssertionFailure() << "cannot read " << reference;
  }
  std::filesystem::create_directories(output_dir);
  const std::string actual = output_dir + "/" + name + ".actual.png";
  int differing = 0, first_x = -1, first_y = -1;
  if (width == kScreenWidth && height == kScreenHeight) {
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (canvas.ScreenPixel(x, y) == expected[static_cast<size_t>(y) * kScreenWidth + x]) continue;
        if (differing++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    }
    if (differing == 0) {
      std::filesystem::remove(actual);
      return ::testing::AssertionSuccess();
    }
  }
  WritePng(actual, canvas);
  if (differing == 0) {
    return ::testing::AssertionFailure() << reference << " is " << width << "x" << height
                                         << ", not 640x480; render saved as " << actual;
  }
  return ::testing::AssertionFailure() << differing << " pixels differ from " << reference << ", the first at ("
                                       << first_x << ", " << first_y << "); render saved as " << actual;
}

}  // namespace gds::test
