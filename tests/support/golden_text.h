// SPDX-License-Identifier: GPL-3.0-or-later
// Golden check of a long sequence (register accesses, line levels), kept as
// text in the source tree: tokens in order, a run of one token written once
// with its count ("0s7f*8"), a fixed number of tokens a line so that a diff
// shows where two sequences part. When the reference is missing it is
// written and the check fails (look at it, then commit it); on a mismatch
// the actual text is saved beside the build's temporary files and the
// check fails, naming the first line that differs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gds::test {

inline std::string GoldenText(const std::vector<std::string>& tokens, size_t per_line = 24) {
  std::string text;
  size_t on_line = 0;
  for (size_t i = 0; i < tokens.size();) {
    size_t run = 1;
    while (i + run < tokens.size() && tokens[i + run] == tokens[i]) ++run;
    text += on_line == 0 ? "" : " ";
    text += tokens[i] + (run > 2 ? "*" + std::to_string(run) : "");
    if (run == 2) text += " " + tokens[i];
    i += run > 2 ? run : run == 2 ? 2 : 1;
    if (++on_line == per_line) {
      text += "\n";
      on_line = 0;
    }
  }
  if (on_line != 0) text += "\n";
  return text;
}

inline ::testing::AssertionResult MatchesGoldenText(const std::string& actual, const std::string& reference) {
  if (!std::filesystem::exists(reference)) {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    std::ofstream(reference) << actual;
    return ::testing::AssertionFailure() << "no reference: wrote " << reference << "; look at it, then run again";
  }
  std::ifstream in(reference);
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  const std::string saved =
      (std::filesystem::temp_directory_path() / (std::filesystem::path(reference).filename().string() + ".actual"))
          .string();
  std::ofstream(saved) << actual;
  std::istringstream want(expected.str()), got(actual);
  std::string want_line, got_line;
  int line = 1;
  while (std::getline(want, want_line) && std::getline(got, got_line) && want_line == got_line) ++line;
  return ::testing::AssertionFailure() << reference << " differs from line " << line << " on; actual saved as "
                                       << saved;
}

}  // namespace gds::test
