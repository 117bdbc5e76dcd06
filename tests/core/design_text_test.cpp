// SPDX-License-Identifier: GPL-3.0-or-later
// The design's text form: design files go to text and back byte for byte
// for everything the editor can save (a table of designs of the three
// sizes, then random ones), the bytes a design cannot hold are found, and
// what the reader says about bad lines.
#include "core/design_text.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/design_diff.h"
#include "core/design_file.h"
#include "support/design_compare.h"
#include "support/design_samples.h"

namespace gds {
namespace {

using test::Cleared;
using test::SampleDesigns;

// The file the editor saves, through the text form and back.
DesignFileBytes ThroughText(const DesignFileBytes& file, std::string* text_out = nullptr) {
  // Takes a saved file through decode, format, parse and encode, and the first tests demand the
  // same bytes at the end, for table designs and random ones. The later tests fix the exact text
  // written, the freedom allowed in hand-written text, and the line and message of each refusal.
  // The last test compares a file with the design loaded from it to find bytes that a save would
  // not reproduce.
  Design loaded = Cleared(22);
  EXPECT_EQ(DecodeDesign(file, loaded), LoadResult::Loaded);
  const std::string text = FormatDesignText(loaded);
  if (text_out != nullptr) *text_out = text;
  // Both targets start as a cleared 22, so the size of an 18 or a 14 has to come from the file and
  // from the text.
  Design parsed = Cleared(22);
  const std::optional<DesignTextError> error = ParseDesignText(text, parsed);
  // The streamed part is evaluated only when the check fails, that is when error holds a value, so
  // the dereference is valid there.
  EXPECT_FALSE(error) << "line " << error->line << ": " << error->message << "\n" << text;
  return EncodeDesign(parsed);
}

TEST(DesignTextTest, EveryFileOfTheTableComesBackByteForByte) {
  for (const test::SampleDesign& sample : SampleDesigns()) {
    SCOPED_TRACE(sample.name);
    const DesignFileBytes saved = EncodeDesign(sample.design);
    std::string text;
    EXPECT_EQ(ThroughText(saved, &text), saved) << text;
    // The editor itself could have written it: nothing in it is lost on a load.
    Design loaded = Cleared(22);
    DecodeDesign(saved, loaded);
    EXPECT_FALSE(FindUnheldBytes(saved, loaded).Any());
    // The lambda is called on the spot and yields the design parsed from the same text, to compare
    // entry by entry besides the bytes.
    EXPECT_TRUE(test::SameActiveEntries(loaded, [&] {
      Design parsed = Cleared(22);
      ParseDesignText(text, parsed);
      return parsed;
    }()));
  }
}

TEST(DesignTextTest, RandomDesignsOfEverySizeComeBackByteForByte) {
  // The fixed seed makes a failing design number reproducible.
  std::mt19937 rng(20240612);
  for (int i = 0; i < 3000; ++i) {
    // i % 3 of 0, 1 and 2 gives 22, 18 and 14, so each size gets 1000 designs.
    const int16_t size = static_cast<int16_t>(22 - 4 * (i % 3));
    const Design design = test::RandomDesign(rng, size);
    const DesignFileBytes saved = EncodeDesign(design);
    // ASSERT ends the test at the first bad design instead of reporting thousands.
    ASSERT_EQ(ThroughText(saved), saved) << "design " << i << " of size " << size;
    // The text of a loaded design reads back as the same design, so a diff
    // of the two finds nothing.
    Design loaded = Cleared(22);
    DecodeDesign(saved, loaded);
    Design parsed = Cleared(22);
    ASSERT_FALSE(ParseDesignText(FormatDesignText(loaded), parsed));
    ASSERT_TRUE(CompareDesigns(loaded, parsed, Compared::AsStored).Same()) << "design " << i;
  }
}

TEST(DesignTextTest, TextOfADesignReadsAsTheEditorShowsIt) {
  Design design = Cleared(14);
  // The ID holds a quote and a line feed, which the text must write as \" and \x0A to stay on one
  // line; the hex bytes 51 22 37 0A follow it.
  test::SetId(design, "Q\"7\n");
  design.Matrix[0][6] = 0;
  design.Matrix[6][0] = 0;
  // A byte other than 0 or 1 cannot be told by connect or by silence, so it gets a cell line with
  // its number.
  design.Matrix[2][3] = 200;
  design.PinModes[0][3] = pmBuffer;
  design.PinModes[1][6] = pmVcc;
  // The first ID byte is 51 hex, whose bit 0 is already set. Only the stored value 3, instead of
  // 1, calls for the idbit line.
  design.IdBits[0] = 3;
  const std::string expected =
      "device ispGDS14\n"
      "id \"Q\\\"7\\x0A\" 51 22 37 0A\n"
      "pin  1 A0  open\n"
      "pin  2 A1  open\n"
      "pin  3 A2  open\n"
      "pin  6 A3  buffer\n"
      "pin  8 A4  open\n"
      "pin  9 A5  open\n"
      "pin 10 A6  open\n"
      "pin 20 B0  open\n"
      "pin 19 B1  open\n"
      "pin 18 B2  open\n"
      "pin 16 B3  open\n"
      "pin 13 B4  open\n"
      "pin 12 B5  open\n"
      "pin 11 B6  vcc\n"
      "connect A0 B6\n"
      "cell A2 B3 200\n"
      "connect A6 B0\n"
      "idbit 0 3\n";
  const std::string text = FormatDesignText(design);
  // Whatever comes before the first "device" is left out of the comparison. If the word were
  // absent, find would give npos and substr would throw.
  ASSERT_EQ(text.substr(text.find("device")), expected);
}

TEST(DesignTextTest, HandWrittenTextMayUseNumbersAnyCaseCommentsAndLeaveOutOpenPins) {
  // The lines end in CR LF, and a # starts a comment except inside the quotes, where it belongs to
  // the ID. Pins that are not named stay open.
  const std::string text =
      "# by hand\r\n"
      "DEVICE 18   # the middle size\r\n"
      "\r\n"
      "ID \"ab#c\"\r\n"
      "pin 24 vcc\r\n"
      "PIN a3 Inverter\r\n"
      "connect 1 13\r\n"
      "connect b2 A8\r\n";
  Design design = Cleared(22);
  const std::optional<DesignTextError> error = ParseDesignText(text, design);
  ASSERT_FALSE(error) << error->line << ": " << error->message;
  Design expected = Cleared(18);
  test::SetId(expected, "ab#c");
  expected.PinModes[1][0] = pmVcc;   // pin 24 is B0 on the ispGDS18
  expected.PinModes[0][3] = pmInverter;
  expected.Matrix[0][8] = 0;         // pin 1 is A0, pin 13 is B8
  // The text names the bottom pin first (b2 A8). The A pin still picks the row and the B pin the
  // column.
  expected.Matrix[8][2] = 0;
  EXPECT_TRUE(test::SameActiveEntries(design, expected));
}

TEST(DesignTextTest, BadLinesAreNamedWithWhatWasExpected) {
  struct Case {
    const char* text;
    // Counted from 1; 0 when the text ends without any device line.
    int line;
    const char* message;
  };
  // ID characters, ID bytes and bits count from 0. Bit 13 is 13 / 8 = byte 1, bit 5; that byte is
  // 42 hex, 0100 0010, so bit 5 is clear and bit 6 set. The idbit line is blamed even when the id
  // line follows it, so the two can only be compared once both are read. Repeats are found by pin,
  // not by spelling: "pin 1" repeats "pin A0".
  const Case cases[] = {
      {"", 0, "expected the device line (device ispGDS22, ispGDS18 or ispGDS14)"},
      {"pin 1 A0 open\n", 1, "expected the device line (device ispGDS22, ispGDS18 or ispGDS14) before the first pin"},
      {"device ispGDS20\n", 1, "expected a device: ispGDS22, ispGDS18, ispGDS14, got \"ispGDS20\""},
      {"device 22\ndevice 22\n", 2, "the device is already given on line 1"},
      {"device 22\nwire A0 B0\n", 2, "expected device, id, pin, connect, cell or idbit, got \"wire\""},
      {"device 22\nid \"ABC\"\n", 2, "expected four ID characters between the quotes, got 3"},
      {"device 22\nid \"ABCD\n", 2, "expected the closing \" of the ID characters"},
      {"device 22\nid \"A\\qCD\"\n", 2, "expected \\\", \\\\ or \\x and two hex digits in the ID characters"},
      {"device 22\nid \"ABCD\" 41 42 43 45\n", 2, "ID character 3 is 44 but its byte says 45"},
      {"device 22\nid 41 42 4G 44\n", 2, "expected an ID byte in hex (00..FF), got \"4G\""},
      {"device 22\nid 41 42\n", 2, "expected the ID as four characters in quotes, four hex bytes, or both"},
      {"device 18\npin 13 A9 open\n", 2,
       "expected a pin of the ispGDS18 (A0..A8, B0..B8 or its pin numbers), got \"A9\""},
      {"device 22\npin 2 A0 open\n", 2, "pin 2 is A1 on the ispGDS22, not A0"},
      {"device 22\npin A0 bufer\n", 2, "expected a pin mode (open, buffer, inverter, vcc, gnd, wire), got \"bufer\""},
      {"device 22\npin A0 open\npin 1 gnd\n", 3, "pin A0 is already given on line 2"},
      {"device 22\nconnect A0 A1\n", 2, "expected a left pin (A) and a bottom pin (B), got \"A0\" and \"A1\""},
      {"device 22\nconnect A0\n", 2, "expected connect, a left pin and a bottom pin"},
      {"device 22\nconnect A0 B1\ncell B1 A0 7\n", 3, "the crossing A0 B1 is already given on line 2"},
      {"device 22\ncell A0 B1 256\n", 2, "expected the cell's byte (0..255), got \"256\""},
      {"device 22\nidbit 32 2\n", 2, "expected an ID bit (0..31), got \"32\""},
      {"device 22\nidbit 13 2\nid 41 42 43 44\n", 2, "idbit 13 is 2, but bit 5 of ID byte 1 (42) is clear"},
      {"device 22\nid 41 42 43 44\nidbit 14 0\n", 3, "idbit 14 is 0, but bit 6 of ID byte 1 (42) is set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Design design = Cleared(14);
    // One connected crossing makes the starting design differ from a cleared one, so a failed read
    // that had already cleared the matrix would show.
    design.Matrix[0][0] = 0;
    const Design before = design;
    const std::optional<DesignTextError> error = ParseDesignText(c.text, design);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->message, c.message);
    // Reading is all or nothing: in most cases a valid device line comes before the bad one, and
    // even that must leave no trace.
    EXPECT_TRUE(test::SameActiveEntries(design, before)) << "a failed read changed the design";
  }
}

// Bytes of a file the editor's Load reads but its Save cannot give back.
TEST(DesignTextTest, BytesTheDesignCannotHoldAreFound) {
  struct Case {
    const char* what;
    int16_t size;
    int offset;       // the byte changed
    uint8_t value;
  };
  // Offset of a cell in the file: two type bytes, then rows of 24 cells. Row 13, cell 4 is at 2 +
  // 312 + 4 = 318.
  const auto cell = [](int row, int c) { return 2 + row * 24 + c; };
  // Each change loads without complaint but is lost on a save. The code 1 1 0 reads as open and
  // open is saved as 1 1 1; a 2 in a pin code counts as 1. On the 18, design row 4 is loaded from
  // chip row 6, so a 0 in chip row 4 alone reaches no active entry.
  const Case cases[] = {
      {"a template cell", 22, cell(0, 2), 0},
      {"a row address cell", 22, cell(7, 20), 0},
      {"a pin code byte other than 0 or 1", 22, cell(13, 4), 2},
      {"a pin code that is never written (1 1 0)", 22, cell(15, 4), 0},
      {"type bytes 1 1", 22, 0, 1},
      {"a crossing of chip row 4, which has no pin on the ispGDS18", 18, cell(4, 9), 0},
      {"a pin code of chip pin 5, which has no pin on the ispGDS14", 14, cell(13, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignFileBytes file = EncodeDesign(Cleared(c.size));
    file[c.offset] = c.value;
    Design loaded = Cleared(22);
    ASSERT_EQ(DecodeDesign(file, loaded), LoadResult::Loaded);
    const UnheldBytes unheld = FindUnheldBytes(file, loaded);
    EXPECT_GE(unheld.count, 1);
    // The rest of the file is a fresh encoding, so the first difference must be the changed byte.
    EXPECT_EQ(unheld.first_offset, c.offset);
    EXPECT_EQ(unheld.beyond, 0u);
  }
  const DesignFileBytes file = EncodeDesign(Cleared(18));
  std::vector<uint8_t> longer(file.begin(), file.end());
  // Five bytes past the end do not stop the load. They are reported in beyond and do not add to
  // count.
  longer.resize(longer.size() + 5, 1);
  Design loaded = Cleared(22);
  ASSERT_EQ(DecodeDesign(longer, loaded), LoadResult::Loaded);
  EXPECT_EQ(FindUnheldBytes(longer, loaded).count, 0);
  EXPECT_EQ(FindUnheldBytes(longer, loaded).beyond, 5u);
}

}  // namespace
}  // namespace gds
