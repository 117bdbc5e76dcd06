// SPDX-License-Identifier: GPL-3.0-or-later
// JEDEC fuse files: the file written for a known design, design files
// through .jed and back byte for byte, other legal layouts read to the same
// image, and each refusal with its one line.
#include "core/jedec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/design_file.h"
#include "support/design_samples.h"
#include "support/image_text.h"

namespace gds {
namespace {

using test::Cleared;
using test::SetId;

// Checks EncodeJedec and DecodeJedec, which turn a fuse image into the text of a .jed file and
// back. One known design is compared with its whole expected text, sample and random designs go
// from design file to .jed and back, and texts put together here try other layouts, ignored fields
// and refusals. Those texts are mostly built as a string of fields and then framed with STX, ETX
// and a checksum. Fuse numbers run through the image row by row, so row r starts at fuse 24 * r.
// Both checksums are sums cut to 16 bits and written as four hex digits.
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// STX, the fields, ETX and the transmission checksum of what is between,
// or 0000 ("not computed").
std::string Framed(const std::string& fields, bool checksum = true) {
  std::string text = "\x02" + fields + "\x03";
  unsigned sum = 0;
  // STX and ETX are part of the sum. Without the cast, a byte of 0x80 or more would count as
  // negative where char is signed.
  for (const char c : text) sum += static_cast<uint8_t>(c);
  return text + (checksum ? Hex4(sum) : "0000") + "\n";
}

FuseImage ImageOf(const Design& design) {
  return BuildFuseMap(design);
}

// A design with something in every part of the image, for the layouts.
Design Sample18() {
  Design design = Cleared(18);
  // On this size design row 4 takes two chip rows, so the point [4][8] alone clears two cells.
  design.Matrix[0][0] = design.Matrix[4][8] = design.Matrix[8][2] = 0;
  design.PinModes[0][1] = pmBuffer;
  design.PinModes[1][8] = pmWire;
  SetId(design, "GDS1");
  return design;
}

std::string RowBits(const FuseImage& image, int row) {
  std::string bits;
  for (const uint8_t cell : image[row]) bits += cell != 0 ? '1' : '0';
  return bits;
}

TEST(JedecTest, WritesTheChipsFusesWithBothChecksumsAndTheNotes) {
  Design design = Cleared(22);
  SetId(design, "ABCD");
  JedecWriteInfo info;
  // Starts at -1, so the 0 expected below must have been written by EncodeJedec.
  info.cells_written_as_one = -1;
  const std::string text = EncodeJedec(22, ImageOf(design), &info);
  // The ID rows as the codec places "ABCD"; the checksums worked out aside.
  const std::string expected =
      "\x02ispGDS22 fuse map*\n"
      "N DEVICE ispGDS22*\n"
      "N ID ABCD*\n"
      "QF384*\n"
      "F0*\n"
      "L0000 111111111111111111000000*\n"
      "L0024 111111111111111111100000*\n"
      "L0048 111111111111111111010000*\n"
      "L0072 111111111111111111110000*\n"
      "L0096 111111111111111111001000*\n"
      "L0120 111111111111111111101000*\n"
      "L0144 111111111111111111011000*\n"
      "L0168 111111111111111111111000*\n"
      "L0192 111111111111111111000100*\n"
      "L0216 111111111111111111100100*\n"
      "L0240 111111111111111111010100*\n"
      "L0264 010001000100001111110100*\n"
      "L0288 010000100100000111001100*\n"
      "L0312 111111111111111111111110*\n"
      "L0336 111111111111111111111101*\n"
      "L0360 111111111111111111111111*\n"
      "C2128*\n"
      "\x03"
      "7071\n";
  // The C field adds the fuses up as bytes, the lowest-numbered fuse as bit 0. A cleared image
  // gives 1F80, or 8064; the ID bytes 01000100, 01000011, 01000010 and 01000001 add 34 + 194 + 66
  // + 130 = 424, which makes 8488, hex 2128. The ETX is a literal of its own in the expected text
  // because the escape \x03 would otherwise take in the digits 7071.
  EXPECT_EQ(text, expected);
  EXPECT_EQ(info.cells_written_as_one, 0);
}

// The cases lie at the edges of plain text: a space and '~' stay as they are, while 0x01, 0x7F,
// 0x80 and 0xFF become \x and two hex digits.
TEST(JedecTest, IdNoteEscapesWhatIsNotPlainText) {
  struct Case {
    const char id[5];
    const char* note;
  };
  // '*' would end the note and '\' start an escape.
  const Case cases[] = {
      {"A1 z", "N ID A1 z*"},
      {"*\\\x01\x7F", "N ID \\x2A\\x5C\\x01\\x7F*"},
      {"\xFF\x80~!", "N ID \\xFF\\x80~!*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Design design = Cleared(14);
    SetId(design, c.id);
    const std::string text = EncodeJedec(14, ImageOf(design));
    // The line breaks on both sides make the note match as a whole line.
    EXPECT_NE(text.find(std::string("\n") + c.note + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nN DEVICE ispGDS14*\n"), std::string::npos);
  }
}

// The design file, to .jed and back, as gdsprog converts it.
DesignFileBytes ThroughJedec(const DesignFileBytes& file, JedecWriteInfo* info) {
  int16_t device_type = 0;
  FuseImage image{};
  EXPECT_EQ(DecodeDesignFile(file, device_type, image), LoadResult::Loaded);
  const std::string text = EncodeJedec(device_type, image, info);
  std::string ignored = "unset";
  // A device of 0 means none is given, so the type has to come from the N DEVICE note that
  // EncodeJedec wrote.
  const JedecRead read = DecodeJedec(text, 0, &ignored);
  EXPECT_TRUE(read.ok()) << read.refusal << "\n" << text;
  EXPECT_EQ(ignored, "");
  if (!read.ok()) return {};
  return EncodeDesignFile(read.design.device_type, read.design.image);
}

TEST(JedecTest, DesignFilesComeBackByteForByte) {
  std::vector<test::SampleDesign> samples = test::SampleDesigns();
  std::mt19937 rng(21);
  for (int i = 0; i < 60; ++i) {
    Design design = test::RandomDesign(rng, Devices()[static_cast<size_t>(i) % Devices().size()].device_type);
    for (auto& row : design.Matrix) {
      // A .jed file knows only the states 0 and 1, so the random bytes are cut to their lowest
      // bit; otherwise the way back could not be exact.
      for (uint8_t& cell : row) cell &= 1;
    }
    for (uint8_t& bit : design.IdBits) bit &= 1;
    samples.push_back({"random " + std::to_string(i), design});
  }
  int plain = 0;
  for (const test::SampleDesign& sample : samples) {
    SCOPED_TRACE(sample.name);
    const DesignFileBytes file = EncodeDesign(sample.design);
    int odd = 0;
    // The first two bytes are not cells, so the count starts at byte 2. It must equal the number
    // that EncodeJedec reports.
    for (size_t i = 2; i < file.size(); ++i) odd += file[i] > 1 ? 1 : 0;
    JedecWriteInfo info;
    const DesignFileBytes back = ThroughJedec(file, &info);
    EXPECT_EQ(info.cells_written_as_one, odd);
    if (odd == 0) {
      ++plain;
      EXPECT_EQ(back, file);
      continue;
    }
    // Cells other than 0 and 1 come back as 1, the rest as they were.
    DesignFileBytes expected = file;
    for (size_t i = 2; i < expected.size(); ++i) expected[i] = expected[i] != 0 ? 1 : 0;
    EXPECT_EQ(back, expected);
  }
  // The random designs can add at most 60, so a higher count means that at least one named sample
  // also came back byte for byte.
  EXPECT_GT(plain, 60);
}

TEST(JedecTest, OtherLegalLayoutsReadToTheSameImage) {
  const FuseImage image = ImageOf(Sample18());
  std::string all_bits;
  for (int r = 0; r < kFuseRows; ++r) all_bits += RowBits(image, r);
  unsigned fuse_sum = 0;
  for (int w = 0; w < kFuseRows * kFuseCells / 8; ++w) {
    // The first fuse of each eight is bit 0, so the digits 11000000 add 3, not 192.
    for (int b = 0; b < 8; ++b) fuse_sum += static_cast<unsigned>(all_bits[8 * w + b] - '0') << b;
  }
  const std::string c_field = "C" + Hex4(fuse_sum) + "*";

  // Everything in reverse order, each row's digits split over lines, CR LF.
  std::string spread = "any text at all, even over\r\nlines*\r\n" + c_field + "\r\n";
  // The rows run from 15 down to 0 after the C field, with F, QF and the device note still to
  // come, so the result must not depend on the order of the fields.
  for (int r = kFuseRows - 1; r >= 0; --r) {
    const std::string bits = RowBits(image, r);
    spread += "L" + std::to_string(r * kFuseCells) + "\r\n" + bits.substr(0, 5) + " " + bits.substr(5, 10) +
              "\r\n\t" + bits.substr(15) + "\r\n*";
  }
  // The device name comes in another case, with extra blanks and more text after it, and still has
  // to be read as ispGDS18.
  spread += "F0*QF384*\r\nN a note of its own*N  device   ISPgds18  28-pin*\r\n";

  // K lists: four fuses a digit, the lowest-numbered in the top bit.
  std::string k_lists = "*N DEVICE ispGDS18*QF384*\n";
  for (int first = 0; first < 384; first += 96) {
    k_lists += "K" + std::to_string(first) + " ";
    for (int d = 0; d < 24; ++d) {
      // The first of the four fuses is the top bit, so 1100 becomes C. This is the reverse of the
      // bit order in the C field.
      const int value = std::stoi(all_bits.substr(static_cast<size_t>(first + 4 * d), 4), nullptr, 2);
      k_lists += "0123456789ABCDEF"[value];
      if (d % 8 == 7) k_lists += "\n";
    }
    k_lists += "*\n";
  }
  k_lists += c_field + "\n";

  // F1 and only the runs of zeros listed, without a C field.
  std::string sparse = "hand written*\nN DEVICE ispGDS18*\nF1*\n";
  // Each run of zeros becomes one L field, and the ones are left to the F1 default. A run may
  // cross from one row into the next, since fuse numbers go on without a break.
  for (size_t n = 0; n < all_bits.size();) {
    if (all_bits[n] == '1') {
      ++n;
      continue;
    }
    size_t end = n;
    while (end < all_bits.size() && all_bits[end] == '0') ++end;
    sparse += "L" + std::to_string(n) + " " + std::string(end - n, '0') + "*\n";
    n = end;
  }

  // One L field for all fuses, the same fuses listed twice, empty fields,
  // G0, a file name before STX and a line after the checksum.
  const std::string one_field = "*N DEVICE ispGDS18*G0***F1*L0 " + all_bits + "*L24 " + RowBits(image, 1) + "*";

  struct Case {
    const char* what;
    std::string text;
    // 0 means that no device is given, so the text must name one; 18 replaces a missing note or
    // has to agree with it.
    int16_t forced_device;
  };
  const Case cases[] = {
      {"spread over lines, any order", Framed(spread), 0},
      {"K lists", Framed(k_lists), 0},
      {"F1 with sparse L fields", Framed(sparse), 0},
      {"one L field, repeated fuses, 0000", "design.jed\n" + Framed(one_field, false) + "trailing\n", 0},
      {"device given, no note", Framed("*F0*L0 " + all_bits + "*"), 18},
      {"device given, the note agrees", Framed(k_lists), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ignored = "unset";
    const JedecRead read = DecodeJedec(c.text, c.forced_device, &ignored);
    ASSERT_TRUE(read.ok()) << read.refusal << "\n" << c.text;
    EXPECT_EQ(read.design.device_type, 18);
    EXPECT_EQ(read.design.image, image);
    EXPECT_EQ(ignored, "");
  }
}

TEST(JedecTest, FieldsOfTestVectorsAndPinsAreNamedAsIgnored) {
  const FuseImage image = test::ClearedImage();
  std::string fields = "*N DEVICE ispGDS14*QP20*QV3*\nP 1 2 3*\nV0001 0101*\nV0002 1010*\nX0*J1 2*\n";
  fields += "Z unknown*D22*F0*";
  for (int r = 0; r < kFuseRows; ++r) fields += "\nL" + std::to_string(r * kFuseCells) + " " + RowBits(image, r) + "*";
  std::string ignored;
  const JedecRead read = DecodeJedec(Framed(fields), 0, &ignored);
  ASSERT_TRUE(read.ok()) << read.refusal;
  // The note decides the device; D22 is among the ignored fields and has no say.
  EXPECT_EQ(read.design.device_type, 14);
  EXPECT_EQ(read.design.image, image);
  EXPECT_EQ(ignored,
            "ignored fields: QP (line 1), QV (line 1), P (line 2), V (2 fields from line 3), X (line 5), J (line 5), "
            "Z (line 6), D (line 6)");
}

TEST(JedecTest, RefusalsNameTheFieldAndItsLine) {
  const FuseImage image = test::ClearedImage();
  std::string rows;  // all 384 fuses, one L field per row, from line 2
  for (int r = 0; r < kFuseRows; ++r) rows += "\nL" + std::to_string(r * kFuseCells) + " " + RowBits(image, r) + "*";
  const std::string device = "*N DEVICE ispGDS22*";
  std::string wrong_sum = Framed(device + rows);
  // The text ends in four digits and a line break, so the digits begin five characters from the
  // end.
  wrong_sum.replace(wrong_sum.size() - 5, 4, "1234");
  const std::string right_sum = Framed(device + rows).substr(Framed(device + rows).size() - 5, 4);
  // Framed adds a matching transmission checksum, so only the C field is wrong. A transmission
  // checksum of 0000 means "not computed", but C0000 is compared with the fuses.
  std::string fuse_sum_text = Framed(device + rows + "\nC0000*");  // the cleared image's fuses do not sum to 0

  struct Case {
    const char* what;
    std::string text;
    int16_t forced_device;
    std::string message;
  };
  // The fuse in a message is the exact one where reading fails, counted from the field's number.
  // L380 with five digits reaches 384; K376 with three hex digits covers 376 to 387 and passes the
  // end at 384; L20 with six zeros reaches 25, which L24 01 has already set to 1.
  const Case cases[] = {
      {"no STX", "N DEVICE ispGDS22*F0*\x03" "0000", 0, "STX: no byte 0x02 begins the fuse data"},
      {"no ETX", "\n\x02*F0*", 0, "STX on line 2: no ETX (byte 0x03) ends the fuse data"},
      {"no transmission checksum", "\x02*F0*\x03\n00", 0,
       "ETX on line 1: expected the transmission checksum, four hex digits, after the ETX"},
      {"wrong transmission checksum", wrong_sum, 0,
       "transmission checksum 1234 on line 17: the file says 1234, the bytes from STX to ETX sum to " + right_sum},
      {"wrong fuse checksum", fuse_sum_text, 0, "C0000 on line 18: the file says 0000, the fuses sum to 1F80"},
      {"fuse beyond 384 in an L field", Framed(device + rows + "\nL380 1111 1*"), 0,
       "L380 on line 18: fuse 384 is beyond the chip's 384 fuses (0 to 383)"},
      {"fuse beyond 384 in a K field", Framed(device + "F0*\n\nK376 00 0*"), 0,
       "K376 on line 3: fuse 384 is beyond the chip's 384 fuses (0 to 383)"},
      {"another number of fuses", Framed(device + "QF400*F0*"), 0, "QF400 on line 1: the chip has 384 fuses"},
      {"a fuse missing, no default", Framed(device + "\nL0 1111*L5 0*"), 0,
       "F: fuse 4 (row 0, cell 4) is in no L or K field, and no F field gives a default"},
      {"security fuse", Framed(device + "F0*\nG1*"), 0,
       "G1 on line 2: the file asks for the security fuse, which this chip does not have"},
      {"unknown device", Framed("*\n\nN DEVICE GAL16V8*F0*"), 0,
       "N DEVICE GAL16V8 on line 3: not a chip of this program (ispGDS22, ispGDS18, ispGDS14)"},
      {"two devices", Framed(device + "\nN DEVICE ispGDS14*F0*"), 0,
       "N DEVICE ispGDS14 on line 2: line 1 names ispGDS22"},
      {"note and given device differ", Framed(device + "F0*"), 18,
       "N DEVICE ispGDS22 on line 1: the device given is ispGDS18"},
      {"no device at all", Framed("*F0*"), 0,
       "N DEVICE: no note names the chip (ispGDS22, ispGDS18, ispGDS14), and no device was given"},
      {"a fuse state other than 0 and 1", Framed(device + "F0*\nL24 0120*"), 0,
       "L24 on line 2: expected fuse states 0 and 1, found '2'"},
      {"a fuse given both ways", Framed(device + "F0*\nL24 01*\n\nL20 000000*"), 0,
       "L20 on line 4: fuse 25 is 0 here but 1 on line 2"},
      {"F0 and F1", Framed(device + "F0*\nF1*"), 0, "F1 on line 2: line 1 gave F0"},
      {"no field letter", Framed(device + "F0* 12*"), 0, "12 on line 1: expected a field's letter, found '1'"},
      {"a control byte", Framed(device + "F0*\nL0 01\x01*"), 0, "L0 on line 2: byte 0x01 is not printable ASCII"},
      {"an L field without its number", Framed(device + "F0*L 01*"), 0,
       "L on line 1: expected the number of the first fuse"},
      {"a field not ended", Framed(device + "F0*\nL0 0"), 0, "L0 on line 2: no * ends it before the ETX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ignored = "unset";
    const JedecRead read = DecodeJedec(c.text, c.forced_device, &ignored);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.refusal, c.message);
    // A refused read must also leave this string empty.
    EXPECT_EQ(ignored, "");
  }
}

TEST(JedecTest, TheExtensionInAnyCase) {
  for (const char* name : {"a.jed", "dir/B.JED", "x.Jed"}) EXPECT_TRUE(HasJedecExtension(name)) << name;
  // A bare .jed has no name before the dot and does not count, nor does ajed, which has no dot.
  for (const char* name : {".jed", "a.jedx", "ajed", "a.gds", ""}) EXPECT_FALSE(HasJedecExtension(name)) << name;
}

}  // namespace
}  // namespace gds
