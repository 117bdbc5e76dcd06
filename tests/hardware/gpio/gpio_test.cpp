// SPDX-License-Identifier: GPL-3.0-or-later
//
// The GPIO cable as a user's machine runs it: gdsprog --cable gpio through
// the real libgpiod 1.6, on the kernel's GPIO ioctls answered by the
// emulated chip preloaded into it (gpio_emulation.cpp), with the simulated
// chip wired to its lines. A whole Program, Read and Verify, on the default
// pin map and on one with inverted lines, must give the design back and put
// the same line levels in the same order as the parallel port; a line held
// elsewhere, a node without permission and a node gone part way through a
// Read end with the cable's one-line messages; `gdsprog cables` lists it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/gdsprog.h"
#include "app/commands/device_texts.h"
#include "cable/sim_cable.h"
#include "app/cli/tool_process.h"
#include "core/design_file.h"
#include "support/design_compare.h"
#include "support/design_samples.h"
#include "support/line_watcher.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace gds::test {
namespace {

// The driven lines in the emulation's log form, "DCMS", at each change of
// them on a simulated cable.
class LineRecorder : public LineWatcher {
 public:
  LineRecorder(std::unique_ptr<Cable> inner, std::vector<std::string>& changes)
      : LineWatcher(std::move(inner)), changes_(changes) {}

 private:
  void Changed(LineSet high) override {
    std::string levels;
    for (const Line line : {Line::Data, Line::Clock, Line::Mode, Line::SenseOut}) levels += high.Has(line) ? '1' : '0';
    if (levels != last_) changes_.push_back(levels);
    last_ = levels;
  }

  std::vector<std::string>& changes_;
  std::string last_ = "0000";
};

// The line changes gdsprog makes for `args` on the parallel port: the same
// program, in this process, on a simulated cable and a virtual clock.
std::vector<std::string> ParallelPortChanges(const std::vector<std::string>& args) {
  std::vector<std::string> changes;
  VirtualClock clock;
  std::ostringstream out, err;
  CliIo io{[](const char*) -> const char* { return nullptr; }, clock, out, err};
  io.make_cable = [&changes](const CableChoice&, Timebase& time, const CableWarning&) -> std::unique_ptr<Cable> {
    return std::make_unique<LineRecorder>(std::make_unique<SimCable>(time, 22), changes);
  };
  const int code = RunGdsprog(args, io);
  EXPECT_TRUE(code == kExitDone || code == kExitDiffers) << err.str();
  return changes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run of gdsprog on the emulated chip.
class EmulatedGpio {
 public:
  explicit EmulatedGpio(const TempDir& dir) : dir_(dir) {
    variables_ = {
        {"LD_PRELOAD", GDS_GPIO_EMULATION},
        {"GDS_CABLE", "gpio"},
        {"GPIO_EMU_CELLS", dir / "chip.cells"},
        {"GPIO_EMU_LOG", dir / "lines.log"},
    };
    // The preload then comes before the sanitizer's runtime, which must be
    // told that it may. The program inherits this process's variable (a
    // second one given to it would come after and be ignored).
    const std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    if (asan.find("verify_asan_link_order=0") == std::string::npos) {
      setenv("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
    }
  }
  // The map the program is given, and how the cable is really wired.
  void Pins(const std::string& program, const std::string& wiring) {
    variables_["GDS_PINS"] = program;
    variables_["GPIO_EMU_WIRING"] = wiring;
  }
  void Set(const std::string& name, const std::string& value) { variables_[name] = value; }

  ToolRun Gdsprog(const std::vector<std::string>& args) {
    WriteText(dir_ / "lines.log", "");
    return RunTool(args, variables_, dir_.Path(), 60);
  }
  std::vector<std::string> LineChanges() const { return Lines(ReadText(dir_ / "lines.log")); }

 private:
  const TempDir& dir_;
  std::map<std::string, std::string> variables_;
};

// The first difference of two sequences of line changes, or "".
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    if (got[i] != expected[i]) {
      return "change " + std::to_string(i) + ": got " + got[i] + ", the parallel port " + expected[i];
    }
  }
  if (got.size() != expected.size()) {
    return std::to_string(got.size()) + " changes, the parallel port " + std::to_string(expected.size());
  }
  return "";
}

struct MapCase {
  const char* name;
  const char* pins;  // GDS_PINS, and the cable wired so
};

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class WholeCommands : public testing::TestWithParam<MapCase> {};

TEST_P(WholeCommands, ProgramReadAndVerifyGiveTheDesignBackWithTheParallelPortsLines) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  EmulatedGpio gpio(dir);
  gpio.Pins(GetParam().pins, GetParam().pins);
  const Design design = SampleDesigns()[1].design;  // edited, 22 pins
  WriteBytes(dir / "design.gds", SavedBytes(design));

  // Paths in full: the parallel port's run is in this process.
  const std::vector<std::string> program = {"program", "-q", dir / "design.gds"};
  const ToolRun programmed = gpio.Gdsprog(program);
  ASSERT_EQ(programmed.code, kExitDone) << Show(programmed);
  EXPECT_NE(programmed.out.find(kVerifiesOkText), std::string::npos) << Show(programmed);
  EXPECT_EQ(FirstDifference(gpio.LineChanges(), ParallelPortChanges(program)), "");

  const ToolRun was_read = gpio.Gdsprog({"read", "-q", dir / "back.gds"});
  ASSERT_EQ(was_read.code, kExitDone) << Show(was_read);
  EXPECT_EQ(FirstDifference(gpio.LineChanges(), ParallelPortChanges({"read", "-q", dir / "reference.gds"})), "");
  Design back;
  const Bytes bytes = ReadBytes(dir / "back.gds");
  ASSERT_EQ(DecodeDesign(bytes, back), LoadResult::Loaded);
  EXPECT_TRUE(SameActiveEntries(back, design)) << "the chip gave the design back";

  const std::vector<std::string> verify = {"verify", "-q", dir / "design.gds"};
  const ToolRun verified = gpio.Gdsprog(verify);
  ASSERT_EQ(verified.code, kExitDone) << Show(verified);
  EXPECT_NE(verified.out.find(kVerifiesOkText), std::string::npos) << Show(verified);
  EXPECT_EQ(FirstDifference(gpio.LineChanges(), ParallelPortChanges(verify)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Maps, WholeCommands,
    testing::Values(MapCase{"DefaultMap", ""},
                    // Every kind of line inverted once, on pins of another header.
                    MapCase{"InvertedLines", "data=~5,clock=~6,mode=13,sense_out=~19,sense_in=~26,reply=~21"}),
    [](const testing::TestParamInfo<MapCase>& param) { return std::string(param.param.name); });

// What cannot be had ends the command with the cable's line, then the
// editor's "no cable" line, and exit code 3; nothing hangs (a run is
// killed after its bound).
TEST(GpioFaults, WhatCannotBeHadEndsTheCommandWithItsLine) {
  struct Case {
    const char* what;
    const char* faults;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"a line held by another program", "busy=27", {"info"},
       "gdsprog: /dev/gpiochip0 line 27 (clock) is busy: another program or a driver holds it"},
      {"a node without permission", "eacces", {"read", "-q", "out.gds"},
       "gdsprog: /dev/gpiochip0: Permission denied: only root may use it"},
      // The ID read and a few rows, then the node goes.
      {"the node gone part way through a Read", "gone_after=2500", {"read", "-q", "out.gds"},
       "gdsprog: /dev/gpiochip0: reading its lines failed (No such device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EmulatedGpio gpio(dir);
    gpio.Set("GPIO_EMU_FAULTS", c.faults);
    const ToolRun run = gpio.Gdsprog(c.args);
    EXPECT_EQ(run.code, kExitNoCable) << Show(run);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << Show(run);
    EXPECT_EQ(lines[0].rfind(c.says, 0), 0u) << Show(run);
    EXPECT_EQ(lines[1], std::string("gdsprog: ") + kNoCableText) << Show(run);
    EXPECT_FALSE(std::ifstream(dir / "out.gds").good()) << "no design written";
  }
}

// check-cable on the emulated chip with the wiring faults of a home-made
// cable made in the emulation: what it prints and its exit code.
TEST(GpioCheckCable, TellsAMiswiredCableFromAMissingChip) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> emulation;
    int code;
    std::vector<std::string> says;  // lines of its output, in order
  };
  const Case cases[] = {
      {"wired right", {}, kExitDone,
       {"ok           presence loop: sense_in follows sense_out both ways (line 23 and line 24)",
        "ok           reply line: the reply line (line 25) idles low and follows none of the outputs",
        "ok           chip: the chip answered 0x72: an ispGDS22"}},
      {"the loop to the wrong line", {{"GPIO_EMU_WIRING", "sense_in=5"}}, kExitNoCable,
       {"failed       presence loop: sense_in does not follow sense_out: check the loop between line 23 and line 24",
        "not checked  chip: every device command stops at its cable probe while the loop does not answer"}},
      {"the reply line bridged to clock", {{"GPIO_EMU_FAULTS", "short=25:27"}}, kExitNoCable,
       {"failed       reply line: the reply line (line 25) follows clock (line 27): check for a short between line 25 and "
        "line 27"}},
      {"sense_in bridged to data", {{"GPIO_EMU_FAULTS", "short=24:17"}}, kExitNoCable,
       {"failed       presence loop: sense_in does not follow sense_out: check the loop between line 23 and line 24",
        "failed       presence loop: sense_in (line 24) follows data (line 17) as well: check for a short between line 24 "
        "and line 17"}},
      {"no chip on the cable", {{"GPIO_EMU_CHIP", "none"}}, kExitChip,
       {"ok           presence loop: sense_in follows sense_out both ways (line 23 and line 24)",
        "failed       chip: no chip answered (the ID read 0x00, the reply line held low): check the chip's power and the "
        "data, clock and mode lines (line 17, line 27, line 22)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EmulatedGpio gpio(dir);
    for (const auto& [name, value] : c.emulation) gpio.Set(name, value);
    const ToolRun run = gpio.Gdsprog({"check-cable"});
    EXPECT_EQ(run.code, c.code) << Show(run);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty()) << Show(run);
    EXPECT_EQ(lines[0], "Cable: /dev/gpiochip0");
    size_t next = 1;
    for (const std::string& line : c.says) {
      while (next < lines.size() && lines[next] != line) ++next;
      EXPECT_LT(next, lines.size()) << "missing or out of order: " << line << "\n" << Show(run);
    }
    EXPECT_EQ(run.err, "") << "nothing but the report";
  }
}

TEST(GpioCables, TheEmulatedChipIsListedAsARealOne) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  EmulatedGpio gpio(dir);
  const ToolRun run = gpio.Gdsprog({"cables"});
  ASSERT_EQ(run.code, kExitDone) << Show(run);
  EXPECT_NE(run.out.find("gpio    /dev/gpiochip0"), std::string::npos) << Show(run);
  EXPECT_NE(run.out.find("emu-gpio, 54 lines"), std::string::npos) << Show(run);
}

}  // namespace
}  // namespace gds::test
