// SPDX-License-Identifier: GPL-3.0-or-later
// Serial IDs: the three forms' digits and ranges, the counter's text and
// its refusals, and the end of the range, which never wraps.
#include "core/serial_id.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace gds {
namespace {

// Follows an ID from text to number and back, then a counter from its text to the IDs it gives
// out. All three forms use four digits and differ in base: 10, 16 or 36. A value that does not
// exist comes back as nullopt, while a bad counter text comes back with a refusal to show.
TEST(SerialId, EachFormReadsAndWritesItsOwnDigits) {
  struct Case {
    SerialForm form;
    const char* id;
    std::optional<uint32_t> value;  // nothing: not an ID of the form
  };
  // In base 36 the letters follow the digits, so Z is 35, 0010 is 36 and ZZZZ is 36^4 - 1. The
  // last literal is split because \xC9 would otherwise take the 1 as another hex digit.
  const Case cases[] = {
      {SerialForm::Dec, "0042", 42},     {SerialForm::Dec, "9999", 9999},  {SerialForm::Dec, "00A1", std::nullopt},
      {SerialForm::Dec, "042", std::nullopt},  // three digits
      {SerialForm::Hex, "00ff", 255},    {SerialForm::Hex, "FFFF", 65535}, {SerialForm::Hex, "00G0", std::nullopt},
      {SerialForm::Alnum, "000Z", 35},   {SerialForm::Alnum, "0010", 36},  {SerialForm::Alnum, "ZZZZ", 1679615},
      {SerialForm::Alnum, "00-1", std::nullopt}, {SerialForm::Alnum, "00\xC9" "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SerialFormName(c.form)) + " " + c.id);
    EXPECT_EQ(SerialValue(c.id, c.form), c.value);
    if (c.value) {
      // Small letters are read but capitals written: 00ff gives 255 and comes back as 00FF.
      std::string upper = c.id;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(SerialText(*c.value, c.form), upper);
    }
  }
  // The range is the count of IDs, one more than the largest value.
  EXPECT_EQ(SerialRange(SerialForm::Dec), 10000u);
  EXPECT_EQ(SerialRange(SerialForm::Hex), 65536u);
  EXPECT_EQ(SerialRange(SerialForm::Alnum), 36u * 36 * 36 * 36);
  EXPECT_EQ(SerialFormNamed("HEX"), SerialForm::Hex);
  EXPECT_EQ(SerialFormNamed("octal"), std::nullopt);
}

TEST(SerialId, ACounterIsAStartAndAStepInItsForm) {
  struct Case {
    const char* text;
    SerialForm form;
    bool ok;
    uint32_t start, step;
  };
  // The start needs all four digits, the step does not. Both are in the counter's form, so 00A0:10
  // in hex is 160 and 16. A missing step means 1; 0 and 10000 are refused.
  const Case cases[] = {
      {"0001", SerialForm::Dec, true, 1, 1},     {"0100:5", SerialForm::Dec, true, 100, 5},
      {"00A0:10", SerialForm::Hex, true, 160, 16}, {"A000:Z", SerialForm::Alnum, true, 10u * 36 * 36 * 36, 35},
      {"001", SerialForm::Dec, false, 0, 0},     {"0001:", SerialForm::Dec, false, 0, 0},
      {"0001:0", SerialForm::Dec, false, 0, 0},  {"0001:10000", SerialForm::Dec, false, 0, 0},
      {"0001:x", SerialForm::Dec, false, 0, 0},  {"", SerialForm::Dec, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SerialCounterRead read = ParseSerialCounter(c.text, c.form);
    EXPECT_EQ(read.ok(), c.ok) << read.refusal;
    if (!c.ok) {
      EXPECT_NE(read.refusal.find(c.text), std::string::npos);  // the refusal quotes what it was given
      continue;
    }
    EXPECT_EQ(read.counter.start, c.start);
    EXPECT_EQ(read.counter.step, c.step);
  }
}

TEST(SerialId, TheCounterEndsAtTheEndOfItsRangeAndNeverWraps) {
  const SerialCounter counter{SerialForm::Dec, 9990, 4};
  EXPECT_EQ(SerialAt(counter, 0), 9990u);
  EXPECT_EQ(SerialAt(counter, 2), 9998u);
  // 9990 + 3 * 4 = 10002, past 9999.
  EXPECT_EQ(SerialAt(counter, 3), std::nullopt);
  // Cut to 32 bits this index would be 0 and give 9990 again.
  EXPECT_EQ(SerialAt(counter, uint64_t{1} << 40), std::nullopt);  // no overflow into the range
  EXPECT_EQ(SerialAfter(counter, 9994), 9998u);
  EXPECT_EQ(SerialAfter(counter, 9998), std::nullopt);
  EXPECT_TRUE(SerialOnCounter(counter, 9998));
  EXPECT_FALSE(SerialOnCounter(counter, 9996));  // between two steps
  // An unsigned 9986 - 9990 wraps to 2^32 - 4, a multiple of 4, so the step test alone would
  // accept it.
  EXPECT_FALSE(SerialOnCounter(counter, 9986));  // before the start
}

}  // namespace
}  // namespace gds
