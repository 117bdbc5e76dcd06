// SPDX-License-Identifier: GPL-3.0-or-later
// The one comparison of designs and images: what differs as the chip would
// hold it, what differs only as stored, the cells no design fact shows,
// the text form's lines behind the changes; and what each fuse that a
// design cannot hold is.
#include "core/design_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/design_samples.h"

namespace gds {
namespace {

using test::Cleared;

// A change as one short word list, so that a table of cases reads at a glance.
std::string Brief(const DesignChange& change) {
  switch (change.kind) {
    case ChangeKind::Device:
      return "device " + std::to_string(change.a) + "/" + std::to_string(change.b);
    case ChangeKind::Crossing:
      return "crossing " + std::to_string(change.pin) + "," + std::to_string(change.column) + " " +
             std::to_string(change.a) + "/" + std::to_string(change.b);
    case ChangeKind::PinMode:
      return "pin " + std::to_string(change.side) + "," + std::to_string(change.pin) + " " + std::to_string(change.a) +
             "/" + std::to_string(change.b);
    case ChangeKind::IdCharacter:
      return "id " + std::to_string(change.pin) + " " + std::to_string(change.a) + "/" + std::to_string(change.b);
    case ChangeKind::IdBit:
      return "idbit " + std::to_string(change.pin) + " " + std::to_string(change.a) + "/" + std::to_string(change.b);
    case ChangeKind::Cell:
      break;
  }
  return "cell " + std::to_string(change.row) + "," + std::to_string(change.cell) + " " + std::to_string(change.a) +
         "/" + std::to_string(change.b);
}

std::vector<std::string> Briefs(const std::vector<DesignChange>& changes) {
  std::vector<std::string> briefs;
  for (const DesignChange& change : changes) briefs.push_back(Brief(change));
  return briefs;
}

TEST(DesignDiffTest, DesignsCompareAsTheChipWouldHoldThemWithStoredBytesApart) {
  struct Case {
    const char* what;
    void (*edit_a)(Design&);
    void (*edit_b)(Design&);
    std::vector<std::string> changes, stored_only;  // compared as the chip would hold them
    std::vector<std::string> as_stored;             // compared as stored
  };
  const auto none = [](Design&) {};
  const Case cases[] = {
      {"the same", none, none, {}, {}, {}},
      {"an ID bit byte of 2 against 1", [](Design& a) { a.IdBits[13] = 2; }, [](Design& b) { b.IdBits[13] = 1; }, {},
       {"idbit 13 2/1"}, {"idbit 13 2/1"}},
      {"an ID bit byte of 2 against 0", [](Design& a) { a.IdBits[13] = 2; }, none, {"id 1 32/0", "idbit 13 2/0"}, {},
       {"id 1 32/0", "idbit 13 2/0"}},
      {"a crossing connected against open", none, [](Design& b) { b.Matrix[1][1] = 1; }, {"crossing 1,1 0/1"}, {},
       {"crossing 1,1 0/1"}},
      {"a crossing byte of 7 against 0", none, [](Design& b) { b.Matrix[1][1] = 7; }, {"crossing 1,1 0/7"}, {},
       {"crossing 1,1 0/7"}},
      {"a crossing byte of 7 against 1, open both", none, [](Design& b) { b.Matrix[2][2] = 7; }, {},
       {"crossing 2,2 1/7"}, {"crossing 2,2 1/7"}},
      {"a pin and an ID character", none,
       [](Design& b) {
         b.PinModes[1][0] = pmWire;
         b.IdBits[8] = 1;
       },
       {"pin 1,0 0/5", "id 1 0/1"}, {}, {"pin 1,0 0/5", "id 1 0/1"}},
      {"another size: the device alone", none, [](Design& b) { b.DeviceType = 18; }, {"device 22/18"}, {},
       {"device 22/18"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design a = Cleared(22);
    a.Matrix[1][1] = 0;
    Design b = a;
    c.edit_a(a);
    c.edit_b(b);
    const DesignDiff diff = CompareDesigns(a, b);
    EXPECT_EQ(Briefs(diff.changes), c.changes);
    EXPECT_EQ(Briefs(diff.stored_only), c.stored_only);
    EXPECT_EQ(diff.Same(), c.changes.empty());
    const DesignDiff stored = CompareDesigns(a, b, Compared::AsStored);
    EXPECT_EQ(Briefs(stored.changes), c.as_stored);
    EXPECT_TRUE(stored.stored_only.empty());
  }
}

TEST(DesignDiffTest, TextDifferencesAreTheChangedLinesInTheTextFormsOrder) {
  Design a = Cleared(22);
  a.Matrix[0][3] = 0;
  a.Matrix[5][5] = 0;
  Design b = a;
  b.Matrix[5][5] = 1;
  b.Matrix[10][10] = 0;
  b.PinModes[0][2] = pmGnd;
  b.IdBits[0] = 1;
  b.IdBits[9] = 1;  // a second ID character: still one id line
  b.IdBits[20] = 3;
  const std::vector<DesignDifference> lines = TextDifferences(CompareDesigns(a, b, Compared::AsStored).changes);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].key, "id");
  EXPECT_EQ(*lines[0].b, "id \"\\x01\\x02\\x10\\x00\" 01 02 10 00");
  EXPECT_EQ(lines[1].key, "pin A2");
  EXPECT_EQ(*lines[1].a, "pin  3 A2  open");
  EXPECT_EQ(*lines[1].b, "pin  3 A2  gnd");
  EXPECT_EQ(lines[2].key, "crossing A5 B5");
  EXPECT_EQ(*lines[2].a, "connect A5 B5");
  EXPECT_FALSE(lines[2].b);
  EXPECT_EQ(lines[3].key, "crossing A10 B10");
  EXPECT_FALSE(lines[3].a);
  EXPECT_EQ(lines[4].key, "idbit 20");
  EXPECT_EQ(*lines[4].b, "idbit 20 3");
  EXPECT_EQ(TextDifferences(CompareDesigns(Cleared(22), Cleared(18)).changes).front().b, "device ispGDS18");
}

// Images that no design gives: the cell that only the image holds is named
// by row and cell, and a cell a design fact explains is not named twice.
TEST(DesignDiffTest, CellsThatNoDesignFactShowsAreNamedByRowAndCell) {
  struct Case {
    const char* what;
    int16_t size;
    int row, cell;
    uint8_t value;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"a template cell", 22, 0, 0, 0, {"cell 0,0 0/1"}},
      {"a row's address code", 22, 3, 18, 0, {"cell 3,18 0/1"}},
      {"a crossing of chip row 4, which has no pin on the ispGDS18", 18, 4, 9, 0, {"cell 4,9 0/1"}},
      // 1 1 0 is never written and reads as open: the pin is open on both
      // sides, and the cell the code differs in is named.
      {"a pin code never written", 22, 15, 4, 0, {"cell 15,4 0/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FuseImage built = BuildFuseMap(Cleared(c.size));
    FuseImage odd = built;
    odd[c.row][c.cell] = c.value;
    const DesignDiff diff = CompareImages(c.size, odd, c.size, built);
    EXPECT_EQ(Briefs(diff.changes), c.changes);
    EXPECT_EQ(Briefs(DifferingCells(odd, built)), c.changes);
  }
  // A design fact that differs as well: the pin's mode, and only the cell
  // in which the never-written code differs from the image of its design.
  Design buffered = Cleared(22);
  buffered.PinModes[1][4] = pmBuffer;  // 0 1 1 in cell 4 of rows 13..15
  FuseImage never_written = BuildFuseMap(Cleared(22));
  never_written[15][4] = 0;  // 1 1 0
  const DesignDiff diff = CompareImages(22, never_written, 22, BuildFuseMap(buffered));
  EXPECT_EQ(Briefs(diff.changes), (std::vector<std::string>{"pin 1,4 0/1", "cell 15,4 0/1"}));
}

TEST(FuseRolesTest, UnheldFusesAreFoundAndSayWhatTheyAre) {
  struct Case {
    const char* what;
    int16_t size;
    FusePlace fuse;
    uint8_t value;
    const char* kind;
  };
  const Case cases[] = {
      {"a template cell", 22, {0, 0}, 0, "a template cell"},
      {"a template cell of an ID row", 14, {11, 17}, 0, "a template cell"},
      {"an address code of a crossing row", 22, {7, 21}, 1, "a row's address code"},
      {"an address code of a pin-code row", 18, {14, 23}, 0, "a row's address code"},
      {"a crossing of chip row 4 on the ispGDS18", 18, {4, 9}, 0, "a chip place without a pin"},
      {"a crossing of chip column 5 on the ispGDS14", 14, {0, 10}, 0, "a chip place without a pin"},
      {"a pin code of bottom chip pin 5 on the ispGDS14", 14, {13, 5}, 0, "a chip place without a pin"},
      {"a pin code of left chip pin 4 on the ispGDS18", 18, {15, 17}, 0, "a chip place without a pin"},
      {"1 1 0, never written", 22, {15, 4}, 0, "a pin code the chip is never given"},
      {"1 0 0, never written", 14, {14, 21}, 0, "a pin code the chip is never given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FuseImage image = BuildFuseMap(Cleared(c.size));
    ASSERT_TRUE(UnheldFuses(c.size, image).empty());
    image[c.fuse.row][c.fuse.cell] = c.value;
    if (std::string(c.what).starts_with("1 0 0")) image[15][21] = 0;  // and the code's last cell
    const std::vector<FusePlace> unheld = UnheldFuses(c.size, image);
    ASSERT_FALSE(unheld.empty());
    EXPECT_EQ(unheld.front(), c.fuse);
    EXPECT_EQ(UnheldFuseKind(c.size, unheld.front()), c.kind);
  }
  // A crossing, an ID bit or a written pin code is the design's own.
  FuseImage image = BuildFuseMap(Cleared(18));
  image[0][15] = 0;
  image[11][3] = 1;
  image[13][0] = 0;  // 0 1 1: buffer
  EXPECT_TRUE(UnheldFuses(18, image).empty());
  EXPECT_EQ(RoleOfFuse(12, 15), FuseRole::IdBit);
  EXPECT_EQ(RoleOfFuse(10, 5), FuseRole::Crossing);
  EXPECT_EQ(RoleOfFuse(15, 21), FuseRole::PinCode);
}

}  // namespace
}  // namespace gds
