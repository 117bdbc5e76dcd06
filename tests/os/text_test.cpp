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

}  // namespace
}  // namespace gds
