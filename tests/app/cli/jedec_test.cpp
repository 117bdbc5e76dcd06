// SPDX-License-Identifier: GPL-3.0-or-later
// JEDEC fuse files through gdsprog as a process: every design of the
// convert table goes .gds -> .jed -> .gds byte for byte; files written by
// hand in other legal layouts read to the same design; each refusal is one
// line naming the field and its line, exit code 2 and no output; --device;
// the cells written as 1 said once; a .jed wherever a design is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cable/sim_cable.h"
#include "core/fusemap.h"
#include "core/jedec.h"
#include "os/files.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "app/cli/tool_process.h"

namespace gds {
namespace {

using test::RunTool;
using test::Show;
using test::ToolRun;

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

FuseImage ImageOf(const Design& design) { return BuildFuseMap(design); }

int Fuse(const FuseImage& image, int n) { return image[n / kFuseCells][n % kFuseCells] != 0 ? 1 : 0; }

// The fuse checksum: fuse n in bit n % 8 of word n / 8, the words summed.
std::string FuseChecksum(const FuseImage& image) {
  unsigned sum = 0;
  for (int word = 0; word < kFuseRows * kFuseCells / 8; ++word) {
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte |= static_cast<unsigned>(Fuse(image, 8 * word + bit)) << bit;
    sum += byte;
  }
  return Hex4(sum);
}

// STX, the fields, ETX and a transmission checksum of 0000, "not computed".
std::string Framed(const std::string& fields) { return "\x02" + fields + "\x03" + "0000\n"; }

// Three layouts of one image that a tool of the field could write.
std::string SpreadOverLines(const FuseImage& image, const char* device) {
  // The note last, the fuses as one L field broken over many lines.
  std::string text = "written by hand*\nQF384*\nF0*\nL0\n";
  for (int n = 0; n < 384; ++n) text += std::string(1, static_cast<char>('0' + Fuse(image, n))) + (n % 7 == 6 ? "\n  " : " ");
  return Framed(text + "*\nC" + FuseChecksum(image) + "*\nN DEVICE " + device + "*\n");
}

std::string KLists(const FuseImage& image, const char* device) {
  std::string text = "hex*\nN DEVICE " + std::string(device) + "*\n";
  for (int row = 0; row < kFuseRows; ++row) {
    text += "K" + std::to_string(row * kFuseCells) + " ";
    for (int digit = 0; digit < kFuseCells / 4; ++digit) {
      int value = 0;
      // The most significant bit of each digit is the lowest fuse.
      for (int bit = 0; bit < 4; ++bit) value |= Fuse(image, row * kFuseCells + 4 * digit + bit) << (3 - bit);
      text += "0123456789ABCDEF"[value];
    }
    text += "*\n";
  }
  return Framed(text);
}

std::string SparseDefaultOne(const FuseImage& image, const char* device) {
  std::string text = "sparse*\nQP28* QV0*\nN DEVICE " + std::string(device) + "*\nF1*\n";
  for (int n = 0; n < 384; ++n) {
    if (Fuse(image, n) == 0) text += "L" + std::to_string(n) + " 0*\n";
  }
  return Framed(text + "C" + FuseChecksum(image) + "*\n");
}

class Jedec : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  ToolRun Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {}) {
    return RunTool(args, variables, dir.Path());
  }
  test::TempDir dir;
};

TEST_F(Jedec, EveryDesignOfTheTableGoesThroughAJedecFileByteForByte) {
  for (const test::SampleDesign& sample : test::SampleDesigns()) {
    SCOPED_TRACE(sample.name);
    const std::vector<uint8_t> saved = test::SavedBytes(sample.design);
    // A cell other than 0 and 1 (the odd bytes a foreign file brings in)
    // comes back as 1, and convert says how many.
    std::vector<uint8_t> expected = saved;
    int odd = 0;
    for (size_t i = 2; i < expected.size(); ++i) {
      if (expected[i] > 1) {
        expected[i] = 1;
        ++odd;
      }
    }
    test::WriteBytes(dir / "d.gds", saved);
    ToolRun run = Tool({"convert", "d.gds", "d.JED"});
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.err, odd == 0 ? std::string()
                                : "gdsprog: d.JED: " + std::to_string(odd) +
                                      " cells other than 0 and 1 written as 1, as a JEDEC fuse is 0 or 1\n");
    run = Tool({"convert", "d.JED", "back.gds"});
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(test::ReadBytes(dir / "back.gds"), expected);
    // The chip would hold the same; the odd bytes differ as stored only.
    run = Tool({"diff", "d.gds", "d.JED"});
    EXPECT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(Tool({"diff", "--bytes", "d.gds", "d.JED"}).code, odd == 0 ? 0 : 5);
  }
}

TEST_F(Jedec, FilesWrittenByHandInOtherLayoutsReadToTheSameDesign) {
  for (const test::SampleDesign& sample : {test::SampleDesigns()[1], test::SampleDesigns()[6], test::SampleDesigns()[11]}) {
    const FuseImage image = ImageOf(sample.design);
    const Device& device = *DeviceOfType(sample.design.DeviceType);
    struct Layout {
      const char* name;
      std::string text;
    };
    const Layout layouts[] = {
        {"spread over lines", SpreadOverLines(image, device.name)},
        {"K lists", KLists(image, device.name)},
        {"F1 and sparse L fields", SparseDefaultOne(image, device.name)},
    };
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(sample.name + ", " + layout.name);
      test::WriteText(dir / "hand.jed", layout.text);
      const ToolRun run = Tool({"convert", "hand.jed", "out.gds"});
      ASSERT_EQ(run.code, 0) << Show(run) << layout.text;
      EXPECT_EQ(test::ReadBytes(dir / "out.gds"), test::SavedBytes(sample.design));
    }
  }
  // The fields it does not use are named once, on standard error.
  test::WriteText(dir / "hand.jed", SparseDefaultOne(ImageOf(test::Cleared(22)), "ispGDS22"));
  const ToolRun run = Tool({"convert", "hand.jed", "out.gds"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("gdsprog: hand.jed: ignored fields: QP"), std::string::npos) << run.err;
}

TEST_F(Jedec, EachRefusalIsOneLineNamingTheFieldAndItsLineExit2AndNoOutput) {
  const FuseImage image = ImageOf(test::Cleared(22));
  const std::string good = KLists(image, "ispGDS22");
  std::string wrong_sum = good;
  wrong_sum.replace(wrong_sum.size() - 5, 4, "1234");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> extra;
    const char* says;
  };
  const Case cases[] = {
      {"no device", KLists(image, "x").replace(KLists(image, "x").find("N DEVICE x*\n"), 12, ""), {},
       "N DEVICE: no note names the chip"},
      {"device and --device differ", good, {"--device", "18"}, "N DEVICE ispGDS22 on line 2: the device given is"},
      {"transmission checksum", wrong_sum, {}, "transmission checksum 1234 on line "},
      {"fuse checksum", Framed("x*\nN DEVICE ispGDS22*\nF0*\nC0001*\n"), {}, "on line 4: the file says 0001"},
      {"a fuse beyond 384", Framed("x*\nN DEVICE ispGDS22*\nF0*\nL383 01*\n"), {}, "on line 4: fuse 384 is beyond"},
      {"a fuse missing, no default", Framed("x*\nN DEVICE ispGDS22*\nL0 0*\n"), {}, "F: fuse 1 (row 0, cell 1) is in no L"},
      {"the security fuse", Framed("x*\nN DEVICE ispGDS22*\nF0*\nG1*\n"), {}, "on line 4: the file asks for the security fuse"},
  };
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteText(dir / "bad.jed", c.text);
    std::vector<std::string> args = {"convert", "bad.jed", "out.gds"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 2) << Show(run);
    EXPECT_NE(run.err.find("gdsprog: bad.jed: "), std::string::npos) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  std::set<std::string> after = dir.Names();
  after.erase("bad.jed");
  EXPECT_EQ(after, before) << "an output was written";
  // --device names the chip of a file without a note.
  test::WriteText(dir / "bare.jed", cases[0].text);
  const ToolRun run = Tool({"convert", "--device", "22", "bare.jed", "out.gds"});
  EXPECT_EQ(run.code, 0) << Show(run);
}

TEST_F(Jedec, CellsOtherThan0And1AreWrittenAs1AndConvertSaysSoOnce) {
  std::vector<uint8_t> odd = test::SavedBytes(test::Cleared(22));
  odd[2 + 0 * 24 + 15] = 7;  // a crossing byte the editor keeps
  odd[2 + 1 * 24 + 15] = 2;
  test::WriteBytes(dir / "odd.gds", odd);
  const ToolRun run = Tool({"convert", "odd.gds", "odd.jed"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, "gdsprog: odd.jed: 2 cells other than 0 and 1 written as 1, as a JEDEC fuse is 0 or 1\n");
}

// A .jed is the chip's image wherever a design is: verify reads it and the
// chip agrees.
TEST_F(Jedec, VerifyAndDiffTakeAJedecFile) {
  const Design design = test::SampleDesigns()[1].design;
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", ImageOf(design)).ok());
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  ASSERT_EQ(Tool({"convert", "d.gds", "d.jed"}).code, 0);
  const ToolRun run = Tool({"verify", "-q", "d.jed"}, {{"GDS_SIM_FILE", dir / "chip.cells"}});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "Device Verifies OK.\n");
}

// A fuse file is the chip's image as it is. On a chip whose template fuse
// 0 is 0, which no design makes: read writes that fuse as the chip gave it
// and a verify of that file agrees, while the design's own image (a .jed
// or a .gds of it) fails there, naming the fuse. The design file of the
// same read holds the design, and fails too.
TEST_F(Jedec, ReadWritesTheChipsCellsAndVerifyComparesAllOfThem) {
  const Design design = test::SampleDesigns()[1].design;  // edited 22
  FuseImage odd_chip = ImageOf(design);
  odd_chip[0][0] = 0;
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", odd_chip).ok());
  const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / "chip.cells"}, {"GDS_SIM_FAST", "1"}};
  ToolRun run = Tool({"read", "-q", "r.jed"}, chip);
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(test::ReadText(dir / "r.jed"), EncodeJedec(22, odd_chip));
  run = Tool({"verify", "-q", "r.jed"}, chip);
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "Device Verifies OK.\n");

  test::WriteText(dir / "d.jed", EncodeJedec(22, ImageOf(design)));
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  for (const char* file : {"d.jed", "d.gds"}) {
    SCOPED_TRACE(file);
    run = Tool({"verify", "-q", file}, chip);
    EXPECT_EQ(run.code, 5) << Show(run);
    EXPECT_EQ(run.out, "Device FAILED verify.\n  row 0, cell 0 (outside the design): 1 in the file, 0 on the chip\n");
  }
}

// program takes a fuse file only as the image its design makes, and
// refuses any other before it opens the cable, naming the first fuse that
// differs and what it is; the chip is not touched.
TEST_F(Jedec, ProgramRefusesAnImageItsDesignCannotReproduce) {
  struct Case {
    const char* what;
    int16_t size;
    int row, cell;
    uint8_t value;
    std::vector<std::string> extra;
    const char* says;
  };
  const Case cases[] = {
      {"a template cell", 22, 0, 0, 0, {},
       "d.jed: not programmed: fuse 0 (row 0, cell 0), a template cell, is 0 in the file and 1 in the image its "
       "design makes (1 fuse differs); nothing was written to the chip"},
      {"a row's address code, with -n", 22, 5, 18, 0, {"-n"}, "fuse 138 (row 5, cell 18), a row's address code, is 0"},
      {"a pin code never given", 22, 15, 4, 0, {}, "fuse 364 (row 15, cell 4), a pin code the chip is never given, is 0"},
      {"a chip place without a pin", 18, 4, 9, 0, {}, "fuse 105 (row 4, cell 9), a chip place without a pin, is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FuseImage image = ImageOf(test::Cleared(c.size));
    image[c.row][c.cell] = c.value;
    test::WriteText(dir / "d.jed", EncodeJedec(c.size, image));
    std::vector<std::string> args = {"program", "d.jed"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun run = Tool(args, {{"GDS_SIM_FILE", dir / "chip.cells"}});
    EXPECT_EQ(run.code, 2) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_FALSE(FileExists(dir / "chip.cells")) << "the chip was written";
  }
  // The image its design makes is programmed and verifies.
  const Design design = test::SampleDesigns()[6].design;  // edited 18
  test::WriteText(dir / "d.jed", EncodeJedec(18, ImageOf(design)));
  const ToolRun run = Tool({"--sim-fast", "program", "-q", "d.jed"}, {{"GDS_SIM_FILE", dir / "chip.cells"}});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "Device Verifies OK.\n");
}

// Taken as a design, a fuse file loses the fuses no design holds, and
// convert says which; to a fuse file it goes as it is, and diff compares
// its fuses.
TEST_F(Jedec, ConvertNamesTheFusesADesignDropsAndDiffComparesTheFuses) {
  const Design design = test::SampleDesigns()[11].design;  // edited 14
  FuseImage image = ImageOf(design);
  image[0][0] = 0;   // a template cell
  image[15][5] = 0;  // the pin code of chip pin 5, which has no pin on the ispGDS14
  test::WriteText(dir / "u.jed", EncodeJedec(14, image));
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  for (const char* out : {"out.gds", "out.txt", "out.png"}) {
    SCOPED_TRACE(out);
    const ToolRun run = Tool({"convert", "--cable", "none", "u.jed", out});
    EXPECT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.err,
              "gdsprog: warning: u.jed has 2 fuses that the design cannot hold (the first: fuse 0, row 0, cell 0, a "
              "template cell); taken as the editor loads it\n");
  }
  EXPECT_EQ(test::ReadBytes(dir / "out.gds"), test::SavedBytes(design));
  ToolRun run = Tool({"convert", "u.jed", "out.jed"});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::ReadText(dir / "out.jed"), test::ReadText(dir / "u.jed"));

  run = Tool({"diff", "u.jed", "d.gds"});
  EXPECT_EQ(run.code, 5) << Show(run);
  EXPECT_EQ(run.out,
            "--- u.jed\n+++ d.gds\n"
            "row 0, cell 0 (outside the design): 0 in u.jed, 1 in d.gds\n"
            "row 15, cell 5 (outside the design): 0 in u.jed, 1 in d.gds\n");
  EXPECT_EQ(Tool({"diff", "u.jed", "out.jed"}).code, 0);
  EXPECT_EQ(Tool({"diff", "out.gds", "d.gds"}).code, 0);
}

}  // namespace
}  // namespace gds
