// SPDX-License-Identifier: GPL-3.0-or-later
// The editing operations on the Design, without a screen (the event loop
// keeps the status line in step with Changed: edit_loop_test).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/word_list.h"

namespace gds {
namespace {

// Each test builds its own Design, applies one or two editing calls and reads the fields back, so
// the tests need no order among themselves. In the matrix 0 is a connected crossing and 1 an open
// one, which is why clearing is checked against ones. The later tests check the lookups and
// helpers that need no Design: device names, joined lists and bit packing.
TEST(DesignModel, ClearResetsTheWhole11WideArraysAndKeepsSizeAndLabels) {
  Design design;
  design.DeviceType = 14;
  design.LabelMode = true;
  design.Changed = true;
  // The fill is the opposite of the cleared state, so an entry that ClearDesign skipped would
  // show.
  std::memset(design.Matrix, 0, sizeof design.Matrix);
  std::memset(design.PinModes, pmWire, sizeof design.PinModes);
  std::memset(design.IdBits, 1, sizeof design.IdBits);

  ClearDesign(design);

  // The loops run over kMaxPins although a 14 uses 7 pins a side: entries outside the active block
  // must be reset too.
  for (int r = 0; r < kMaxPins; ++r) {
    for (int c = 0; c < kMaxPins; ++c) EXPECT_EQ(design.Matrix[r][c], 1) << r << "," << c;
    EXPECT_EQ(design.PinModes[0][r], pmOpen);
    EXPECT_EQ(design.PinModes[1][r], pmOpen);
  }
  for (uint8_t bit : design.IdBits) EXPECT_EQ(bit, 0);
  EXPECT_FALSE(design.Changed);
  EXPECT_EQ(design.DeviceType, 14);
  EXPECT_TRUE(design.LabelMode);
}

TEST(DesignModel, EditsCycleAndToggleAndMarkTheDesignChanged) {
  Design design;
  const uint8_t expected_modes[6] = {pmBuffer, pmInverter, pmVcc, pmGnd, pmWire, pmOpen};
  // Six steps from pmOpen lead back to pmOpen, with pmGnd followed by pmWire.
  for (uint8_t expected : expected_modes) {
    CyclePinMode(design, 1, 4);
    EXPECT_EQ(design.PinModes[1][4], expected);
    EXPECT_TRUE(design.Changed);
  }
  // Clearing drops Changed, so the next check proves that the toggle itself sets it.
  ClearDesign(design);
  ToggleCell(design, 3, 5);
  EXPECT_TRUE(design.Changed);
  ToggleCell(design, 3, 5);
  EXPECT_EQ(design.Matrix[3][5], 1);
  // The second toggle restores the cell but not the flag: Changed records that an edit happened,
  // not that the design differs.
  EXPECT_TRUE(design.Changed);
}

TEST(DesignModel, ToggleCellTreatsAnyNonZeroByteAsOpen) {
  Design design;
  const struct {
    uint8_t before, after;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}, {255, 0}};
  // Flipping the low bit would turn 2 into 3; the toggle has to give 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.before});
    design.Matrix[10][0] = c.before;
    ToggleCell(design, 10, 0);
    EXPECT_EQ(design.Matrix[10][0], c.after);
  }
}

TEST(DesignModel, DeviceTypeCyclesAndLabelModeLeavesChangedAlone) {
  Design design;
  ClearDesign(design);
  for (int16_t expected : {18, 14, 22}) {
    CycleDeviceType(design);
    EXPECT_EQ(design.DeviceType, expected);
  }
  ToggleLabelMode(design);
  EXPECT_TRUE(design.LabelMode);
  ToggleLabelMode(design);
  EXPECT_FALSE(design.LabelMode);
  // Covers the device cycling above as well: neither operation counts as a change.
  EXPECT_FALSE(design.Changed);
}

TEST(DeviceNameTest, NamesTheThreeSizesAndNothingElse) {
  const struct {
    uint8_t size;
    const char* name;
  } cases[] = {{22, "ispGDS22"}, {18, "ispGDS18"}, {14, "ispGDS14"},
               {0, "Unknown"},   {20, "Unknown"},  {255, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(DeviceName(c.size), c.name) << int{c.size};
}

// Every list a message names ("ispGDS22, ispGDS18 or ispGDS14") is joined
// one way.
TEST(JoinedListTest, CommasThenTheLastWordBeforeTheLastItem) {
  const struct {
    std::vector<std::string> items;
    const char* last;
    const char* text;
  } cases[] = {
      {{}, " or ", ""},
      {{"a"}, " or ", "a"},
      {{"a", "b"}, " and ", "a and b"},
      {{"a", "b", "c"}, " or ", "a, b or c"},
      {{"a", "", "c", "d"}, ", ", "a, , c, d"},
  };
  // The last separator replaces the final comma, one item gets no separator, and an empty item
  // keeps its place.
  for (const auto& c : cases) EXPECT_EQ(JoinedList(c.items, c.last), c.text) << c.text;
  EXPECT_EQ(DeviceNames(" or "), "ispGDS22, ispGDS18 or ispGDS14");
  EXPECT_EQ(DeviceSizes(" and "), "22, 18 and 14");
}

TEST(PackBitsTest, SetsBitKForEveryNonZeroByteK) {
  const struct {
    uint8_t bytes[9];
    uint8_t packed;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0, 1, 0}, 65},  // "A"
      {{2, 0, 0, 0, 0, 0, 0, 0}, 1},   // any non-zero byte is a 1
      {{0, 0, 0, 0, 0, 0, 0, 255}, 128},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},  // the ninth byte is not looked at
      {{1, 1, 1, 1, 1, 1, 1, 1}, 255},
  };
  // Byte 0 is the lowest bit: bytes 0 and 6 give 1 + 64 = 65.
  for (const auto& c : cases) EXPECT_EQ(PackBits(c.bytes), c.packed) << int{c.packed};
}

}  // namespace
}  // namespace gds
