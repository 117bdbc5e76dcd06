// SPDX-License-Identifier: GPL-3.0-or-later
// Text between the screen's single-byte codes and UTF-8: file names typed on
// the keyboard go to the file system, names from it come to the screen.
#include "os/text.h"

#include <gtest/gtest.h>

#include <string>

namespace gds {
namespace {

TEST(Text, Latin1AndUtf8BothWays) {
  struct Case {
    const char* what;
    std::string latin1;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII unchanged", "Design18.GDS", "Design18.GDS"},
      {"letters of 160..255", "d\xE9sign_\xFC\xC5\xFF", "d\xC3\xA9sign_\xC3\xBC\xC3\x85\xC3\xBF"},
      {"no-break space", "\xA0", "\xC2\xA0"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Latin1ToUtf8(c.latin1), c.utf8);
    EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1);
  }
}

// What the screen cannot show is shown as "?", one for each character or
// broken sequence, and nothing after it is lost.
TEST(Text, WhatLatin1LacksBecomesAQuestionMark) {
  EXPECT_EQ(Utf8ToLatin1("1\xE2\x82\xAC" "2"), "1?2");        // the euro sign
  EXPECT_EQ(Utf8ToLatin1("\xF0\x9F\x98\x80!"), "?!");         // an emoji
  EXPECT_EQ(Utf8ToLatin1("\xE9t\xE9"), "?t?");                // Latin-1 bytes, not UTF-8
  EXPECT_EQ(Utf8ToLatin1("a\xC3"), "a?");                     // cut off
  EXPECT_EQ(Utf8ToLatin1("\xC1\x81z"), "?z");                 // overlong A
  EXPECT_EQ(DecodeUtf8("\xC3" "b"), (std::vector<uint32_t>{kNotACodePoint, 'b'}));
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Text from outside in a message: whatever it holds, the terminal only
// shows it. Each case: the bytes, what the message shows.
TEST(Text, OutsideTextIsShownSafely) {
  const std::string long_token(1 << 20, 'x');
  const std::string sixty(60, 'y');
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "d.gds: no such file", "d.gds: no such file"},
      {"other letters stay", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a title and a clear screen", "got \"\x1b]0;PWNED\x07\x1b[2J\"", "got \"\\x1b]0;PWNED\\x07\\x1b[2J\""},
      {"line breaks and tabs", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 controls as UTF-8", "\xC2\x9B" "31m\xC2\x80", "\\x9b31m\\x80"},
      {"bytes that are not UTF-8", "\xFF.gds \xE9t\xE9 \xC3", "\\xff.gds \\xe9t\\xe9 \\xc3"},
      {"an overlong form and a surrogate", "\xC0\xAF \xED\xA0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},
      {"a quoted token of 60 characters stays whole", "got \"" + sixty + "\" here", "got \"" + sixty + "\" here"},
      {"a longer one is cut", "got \"" + long_token + "\" here",
       "got \"" + std::string(60, 'x') + "\xE2\x80\xA6\" here"},
      {"counted in characters", "\"" + Repeat("\xC3\xA9", 61) + "\"", "\"" + Repeat("\xC3\xA9", 60) + "\xE2\x80\xA6\""},
      {"a lone quote cuts nothing", "expected the closing \" of " + sixty + sixty, "expected the closing \" of " + sixty + sixty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownSafely(c.text), c.shown);
  }
}

TEST(Text, AnyBytesBecomeValidUtf8) {
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9t\xC3\xA9 \xF4\x8F\xBF\xBF"));
  for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidUtf8(bad));
  }
  EXPECT_EQ(ValidUtf8("\xFF.gds"), "\xEF\xBF\xBD.gds");
  EXPECT_EQ(ValidUtf8("a\xC3" "b\xC3\xA9"), "a\xEF\xBF\xBD" "b\xC3\xA9");
  EXPECT_EQ(ValidUtf8("\xE9t\xE9"), "\xEF\xBF\xBDt\xEF\xBF\xBD");
}

}  // namespace
}  // namespace gds
