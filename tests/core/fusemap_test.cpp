// SPDX-License-Identifier: GPL-3.0-or-later
// The chip image: template, where each element of the design lands for the
// three sizes, the pin codes both ways and the round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/design.h"
#include "core/fusemap.h"
#include "support/image_text.h"

namespace gds {
namespace {

using test::ClearedImage;
using test::RowText;

// Turns designs into chip images and back, mostly by listing the cells in which an image differs
// from a cleared one. Crossings lie in rows 0 to 10, the ID in rows 11 and 12, and each pin's code
// runs down rows 13 to 15. The 18 and the 14 have fewer pins than the chip has places, so their
// entries after a gap move up and some cells hold copies. The round trip at the end shows what
// those copies leave in a loaded design.
Design ClearedDesign(int16_t device_type) {
  Design design;
  design.DeviceType = device_type;
  ClearDesign(design);
  return design;
}

FuseImage Built(const Design& design) {
  return BuildFuseMap(design);
}

// Compares whole arrays, including entries outside the active block. It goes field by field
// because a memcmp of the struct could also compare padding.
bool SameDesign(const Design& a, const Design& b) {
  return a.DeviceType == b.DeviceType && a.LabelMode == b.LabelMode && a.Changed == b.Changed &&
         std::memcmp(a.Matrix, b.Matrix, sizeof a.Matrix) == 0 &&
         std::memcmp(a.PinModes, b.PinModes, sizeof a.PinModes) == 0 &&
         std::memcmp(a.IdBits, b.IdBits, sizeof a.IdBits) == 0;
}

struct Cell {
  int row, cell;
  uint8_t value;
  bool operator==(const Cell&) const = default;
};

// The cells where `image` differs from a cleared design's image.
std::vector<Cell> DiffFromCleared(const FuseImage& image) {
  const FuseImage cleared = ClearedImage();
  std::vector<Cell> diff;
  // The walk goes by row, then by cell, so expected lists have to be in that order too.
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      if (image[r][c] != cleared[r][c]) diff.push_back({r, c, image[r][c]});
    }
  }
  return diff;
}

// GoogleTest finds this function by its name and uses it to print a Cell in failure messages. The
// value goes through int because a uint8_t would print as a character.
void PrintTo(const Cell& cell, std::ostream* os) {
  *os << "(row " << cell.row << ", cell " << cell.cell << ": " << int{cell.value} << ")";
}

TEST(FuseMapTest, TemplateCarriesTheRowAddressCodes) {
  FuseImage map;
  // 7 is not a template value, so a cell that LoadTemplate left unwritten would show.
  for (auto& row : map) row.fill(7);
  LoadTemplate(map);
  for (int r = 0; r < kFuseRows; ++r) EXPECT_EQ(RowText(map[r]), test::kTemplateText[r]) << "row " << r;
  EXPECT_EQ(map, FuseTemplate);
}

TEST(FuseMapTest, ClearedDesignOfEverySizeIsTheTemplateWithAZeroId) {
  for (int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    // The three sizes place their pins differently, yet with nothing connected or set they all
    // give the same image.
    EXPECT_EQ(DiffFromCleared(BuildFuseMap(ClearedDesign(size))), std::vector<Cell>{});
  }
}

TEST(FuseMapTest, IdAbcdFillsRows11And12MostSignificantBitFirst) {
  Design design = ClearedDesign(22);
  const char* id = "ABCD";
  for (int k = 0; k < 4; ++k) {
    // IdBits holds each character lowest bit first, the reverse of the order in the image.
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (id[k] >> b) & 1;
  }
  const FuseImage map = Built(design);
  // The characters run backwards as well: row 11 holds D (01000100) then C (01000011), row 12
  // holds B then A.
  EXPECT_EQ(RowText(map[11]).substr(0, 16), "0100010001000011");
  EXPECT_EQ(RowText(map[12]).substr(0, 16), "0100001001000001");
  EXPECT_EQ(RowText(map[11]).substr(16), std::string(test::kTemplateText[11]).substr(16));
}

// One edit of a cleared design and every cell it changes in the image.
struct EditCase {
  const char* what;
  int16_t size;
  int row, column;        // a crossing point to connect, or -1
  int side, pin;          // a pin to set, or -1
  uint8_t mode;
  std::vector<Cell> cells;
};

TEST(FuseMapTest, EditsLandInTheirCellsInChipOrder) {
  // A crossing's column lies in cell 15 - chip column, a left pin in cell 21 - chip pin, a bottom
  // pin in the cell of its own number. On the 18, indexes from 4 on move up by 2: column 4 is chip
  // column 6, cell 9, with a copy at chip column 4, cell 11. On the 14, indexes from 3 on move up
  // by 4: left pin 3 is chip pin 7, cell 14, with a copy at chip pin 3, cell 18. Bottom pin 8 of
  // the 18 has no copy, as chip pin 8 belongs to pin 6.
  const EditCase cases[] = {
      {"22: first crossing point is the last matrix cell", 22, 0, 0, -1, -1, 0, {{0, 15, 0}}},
      {"22: last crossing point is the first matrix cell", 22, 10, 10, -1, -1, 0, {{10, 5, 0}}},
      {"18: row 4 also fills chip row 4, which has no pin", 18, 4, 8, -1, -1, 0, {{4, 5, 0}, {6, 5, 0}}},
      {"18: a column past the gap moves by two", 18, 0, 4, -1, -1, 0, {{0, 9, 0}, {0, 11, 0}}},
      {"14: row 2 sits before the gap", 14, 2, 0, -1, -1, 0, {{2, 15, 0}}},
      {"22: left pin 0 as GND", 22, -1, -1, 0, 0, pmGnd, {{13, 21, 0}, {14, 21, 0}, {15, 21, 0}}},
      {"22: bottom pin 0 as Vcc", 22, -1, -1, 1, 0, pmVcc, {{13, 0, 0}, {15, 0, 0}}},
      {"14: left pin 3 and its copy at chip pin 3", 14, -1, -1, 0, 3, pmBuffer, {{13, 14, 0}, {13, 18, 0}}},
      {"18: bottom pin 8 at chip pin 10 only", 18, -1, -1, 1, 8, pmInverter, {{13, 10, 0}, {14, 10, 0}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Design design = ClearedDesign(c.size);
    // A -1 marks the half of the case that is not used and must not become an index.
    if (c.row >= 0) design.Matrix[c.row][c.column] = 0;
    if (c.side >= 0) design.PinModes[c.side][c.pin] = c.mode;
    EXPECT_EQ(DiffFromCleared(Built(design)), c.cells);
  }
}

TEST(FuseMapTest, EachPinModeWritesItsThreeCellCode) {
  // Indexed by the mode's value, so the order must follow the enum from pmOpen to pmWire. The
  // digits are rows 13, 14 and 15.
  const char* codes[6] = {"111", "011", "001", "010", "000", "101"};
  for (uint8_t mode = pmOpen; mode <= pmWire; ++mode) {
    SCOPED_TRACE(int{mode});
    Design design = ClearedDesign(22);
    design.PinModes[1][5] = mode;
    const FuseImage map = Built(design);
    const std::string code{char('0' + map[13][5]), char('0' + map[14][5]), char('0' + map[15][5])};
    EXPECT_EQ(code, codes[mode]);
  }
}

TEST(FuseMapTest, AllEightPinCodesReadBackWithAnyNonZeroCellAsOne) {
  // Eight codes stand against six modes: 1 1 0 and 1 0 0 have no mode of their own and read as
  // open. In the last row 9 0 3 counts as 1 0 1, a wire.
  const struct {
    uint8_t row13, row14, row15;
    uint8_t mode;
  } cases[] = {
      {1, 1, 1, pmOpen},     {0, 1, 1, pmBuffer}, {0, 0, 1, pmInverter}, {0, 1, 0, pmVcc},
      {0, 0, 0, pmGnd},      {1, 0, 1, pmWire},   {1, 1, 0, pmOpen},     {1, 0, 0, pmOpen},
      {2, 255, 7, pmOpen},   {0, 2, 2, pmBuffer}, {9, 0, 3, pmWire},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.row13} << int{c.row14} << int{c.row15});
    Design design = ClearedDesign(22);
    FuseImage fuse_map = ClearedImage();
    // Bottom pin 0 in cell 0, left pin 0 in cell 21.
    for (int cell : {0, 21}) {
      fuse_map[13][cell] = c.row13;
      fuse_map[14][cell] = c.row14;
      fuse_map[15][cell] = c.row15;
    }
    UnpackFuseMap(design, fuse_map);
    EXPECT_EQ(design.PinModes[1][0], c.mode);
    EXPECT_EQ(design.PinModes[0][0], c.mode);
    // The neighbouring pin's cells were left alone, so it has to stay open.
    EXPECT_EQ(design.PinModes[1][1], pmOpen);
  }
}

TEST(FuseMapTest, AllZeroImageConnectsEverythingWithGndPins) {
  for (int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    Design design = ClearedDesign(size);
    // Ones here, like the cleared matrix and open pins, are the opposite of what the zero image
    // must give, so each check below needs a real write.
    std::memset(design.IdBits, 1, sizeof design.IdBits);
    FuseImage fuse_map{};  // all 0, as at start-up
    UnpackFuseMap(design, fuse_map);
    // Holds for all 11 entries at every size, because unpacking also writes those outside the
    // active block.
    for (int r = 0; r < kMaxPins; ++r) {
      for (int c = 0; c < kMaxPins; ++c) EXPECT_EQ(design.Matrix[r][c], 0);
      EXPECT_EQ(design.PinModes[0][r], pmGnd);
      EXPECT_EQ(design.PinModes[1][r], pmGnd);
    }
    for (uint8_t bit : design.IdBits) EXPECT_EQ(bit, 0);
  }
}

// The design index each entry holds after a round trip: the active block
// comes back, the entries past it hold copies of the last design entries
// (ispGDS18) or of those after the gap (ispGDS14).
struct RoundTripCase {
  int16_t size;
  int source[kMaxPins];
};

TEST(FuseMapTest, RoundTripKeepsTheActiveBlockAndFillsTheRestWithCopies) {
  // On the 18, entries 4 to 8 come back from chip places 6 to 10, and entries 9 and 10 show what
  // chip places 9 and 10 hold: design entries 7 and 8. On the 14, entries 7 to 10 show design
  // entries 3 to 6 in the same way.
  const RoundTripCase cases[] = {
      {22, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 8}},
      {14, {0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.size);
    Design original;
    original.DeviceType = c.size;
    original.LabelMode = true;
    original.Changed = true;
    // Byte 2 in the matrix and the ID survives: cells are copied, not read.
    for (int r = 0; r < kMaxPins; ++r) {
      for (int m = 0; m < kMaxPins; ++m) original.Matrix[r][m] = static_cast<uint8_t>((r * 5 + m * 3) % 3);
      original.PinModes[0][r] = static_cast<uint8_t>(r % 6);
      original.PinModes[1][r] = static_cast<uint8_t>((r * 5 + 1) % 6);
    }
    for (int i = 0; i < kIdBitCount; ++i) original.IdBits[i] = static_cast<uint8_t>((i * 7) % 3);
    const Design before = original;

    FuseImage fuse_map = BuildFuseMap(original);
    EXPECT_TRUE(SameDesign(original, before)) << "BuildFuseMap altered the design";
    const FuseImage image = fuse_map;

    Design loaded;
    loaded.DeviceType = c.size;
    // 9 occurs nowhere in the original, so an entry that UnpackFuseMap missed cannot match by
    // chance.
    std::memset(loaded.Matrix, 9, sizeof loaded.Matrix);
    std::memset(loaded.IdBits, 9, sizeof loaded.IdBits);
    UnpackFuseMap(loaded, fuse_map);
    EXPECT_EQ(fuse_map, image) << "UnpackFuseMap altered the image";

    for (int k = 0; k < kMaxPins; ++k) {
      for (int m = 0; m < kMaxPins; ++m) {
        // The source table applies to rows and columns alike: on the 18, entry [9][10] must equal
        // the original's [7][8].
        EXPECT_EQ(loaded.Matrix[k][m], original.Matrix[c.source[k]][c.source[m]]) << k << "," << m;
      }
      EXPECT_EQ(loaded.PinModes[0][k], original.PinModes[0][c.source[k]]) << "left " << k;
      EXPECT_EQ(loaded.PinModes[1][k], original.PinModes[1][c.source[k]]) << "bottom " << k;
    }
    EXPECT_EQ(std::memcmp(loaded.IdBits, original.IdBits, sizeof loaded.IdBits), 0);
    // The original had both flags set; the image does not carry them over.
    EXPECT_FALSE(loaded.Changed);
    EXPECT_FALSE(loaded.LabelMode);
  }
}

}  // namespace
}  // namespace gds
