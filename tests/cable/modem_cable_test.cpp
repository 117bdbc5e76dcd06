// SPDX-License-Identifier: GPL-3.0-or-later
// The serial cable on modem lines, on the desktop: the cable over a fake
// port whose lines drive the simulated chip. A whole Read's calls are kept
// in golden/modem_read.json, which the page's test (tests/web/web_test.py,
// session serial) plays to the page's Web Serial cable through a fake
// navigator.serial: the page must make the same setSignals calls.
#include "cable/modem_cable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cable/sim_cable.h"
#include "pc/gfx/canvas.h"
#include "pc/headless/headless_platform.h"
#include "support/clicks.h"
#include "support/temp_dir.h"

namespace gds::test {
namespace {

// The lines as a port would carry them; every call recorded.
class FakeLines : public ModemLines {
 public:
  // Without a port, levels are kept for when it comes (fail_why empty), or
  // the port has failed.
  Status Set(const ModemOutputs& outputs) override {
    if (!present) return fail_why.empty() ? Status{} : Status::Failed(fail_why);
    sets.push_back(outputs);
    // A low pin (an asserted signal) is a line at 0: the lines that go low
    // first, then those that go high, so the chip sees no edge that the
    // pins did not make.
    if (chip != nullptr) {
      const LineSet high = (outputs.dtr ? LineSet{} : DataLine) | (outputs.rts ? LineSet{} : ClockLine) |
                           (outputs.brk ? LineSet{} : ModeLine);
      if (const LineSet lows = chip_high & ~high; !lows.Empty()) chip->Set(lows, false);
      if (const LineSet highs = high & ~chip_high; !highs.Empty()) chip->Set(highs, true);
      chip_high = high;
    }
    return Status{};
  }
  Result<std::optional<ModemInputs>> Get() override {
    if (!present) {
      if (!fail_why.empty()) return Status::Failed(fail_why);
      return std::optional<ModemInputs>{};
    }
    ModemInputs inputs;
    inputs.cts = chip != nullptr ? !chip->Read().reply : cts;
    gets.push_back(inputs);
    return std::optional<ModemInputs>{inputs};
  }
  std::string Name() const override { return "fake serial port"; }

  SimCable* chip = nullptr;
  LineSet chip_high;  // the lines the chip is driven to
  bool present = true;
  bool cts = false;
  std::string fail_why;
  std::vector<ModemOutputs> sets;
  std::vector<ModemInputs> gets;
};

// The calls each set of the lines makes, in order.
TEST(ModemCable, DrivesTheLinesAsTheDesktopSerialBackendDoes) {
  FakeLines lines;
  std::vector<std::string> warnings;
  ModemCable cable(lines, [&](std::string_view w) { warnings.emplace_back(w); });
  // Every line 0 at first: a low pin is an asserted signal.
  EXPECT_EQ(lines.sets, (std::vector<ModemOutputs>{{true, true, true}}));
  EXPECT_EQ(cable.Places(), 1);
  EXPECT_TRUE(cable.Opened());
  struct Case {
    const char* what;
    LineSet lines;
    bool high;
    std::vector<ModemOutputs> calls;
  };
  const Case cases[] = {
      {"data up", DataLine, true, {{false, true, true}}},
      {"the clock alone: one call", ClockLine, true, {{false, false, true}}},
      {"clock down with data: the clock last", DataLine | ClockLine, false, {{true, false, true}, {true, true, true}}},
      {"mode up", ModeLine, true, {{true, true, false}}},
      {"a line at its level already: no call", ModeLine, true, {}},
      {"the presence loop's line: no call", SenseOut, true, {}},
  };
  for (const Case& c : cases) {
    lines.sets.clear();
    cable.Set(c.lines, c.high);
    EXPECT_EQ(lines.sets, c.calls) << c.what;
  }

  // The presence loop is the cable's own; the reply is CTS, high while
  // deasserted.
  lines.cts = false;
  EXPECT_EQ(cable.Read(), (LineSample{true, true}));
  cable.Set(SenseOut, false);
  lines.cts = true;
  EXPECT_EQ(cable.Read(), (LineSample{false, false}));
  EXPECT_TRUE(warnings.empty());
}

TEST(ModemCable, APortNotThereIsNoCableAndAFailureIsToldOnceUntilItAnswersAgain) {
  FakeLines lines;
  std::vector<std::string> warnings;
  ModemCable cable(lines, [&](std::string_view w) { warnings.emplace_back(w); });
  lines.present = false;  // none chosen yet: no reason to give
  cable.Set(SenseOut, true);
  EXPECT_EQ(cable.Read(), kFloatingSample) << "SenseIn must not follow SenseOut";
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(cable.Lost());

  lines.fail_why = "the adapter went away";
  cable.Set(DataLine, true);
  cable.Read();
  EXPECT_EQ(warnings, std::vector<std::string>{"the adapter went away"});
  EXPECT_TRUE(cable.Lost()) << "the chip operations must stop";
  cable.BeginCommand(0);
  EXPECT_FALSE(cable.Lost()) << "a new command tries again";

  // Back again: the next write sets every line, whatever was set before.
  lines.present = true;
  lines.sets.clear();
  cable.Set(SenseOut, true);
  EXPECT_EQ(lines.sets, (std::vector<ModemOutputs>{{false, true, true}}));
  lines.present = false;
  cable.Read();
  EXPECT_EQ(warnings.size(), 2u) << "a new failure after the port answered is told again";
}

// --- a whole Read, kept as the page's reference

// Pin icons and crossings as the real-window sessions click them.
InputBatch LeftPin(int i) { return Click(50, 15 + 30 * i); }
InputBatch BottomPin(int n, int k) { return Click(90 + 30 * (n - 1 - k), 25 + 30 * n); }
InputBatch Crossing(int n, int row, int column) { return Click(90 + 30 * (n - 1 - column), 15 + 30 * row); }

void RunScript(HeadlessPlatform& platform, Cable& port) {
  try {
    RunProgram(platform, port, CommandLine{});
  } catch (const ScriptEnded&) {
  }
}

std::string Json(const FakeLines& lines) {
  std::ostringstream out;
  out << "{\n  \"what\": \"a whole Read through the serial cable: each setSignals (DTR RTS break), each "
         "getSignals' CTS\",\n  \"sets\": [";
  for (size_t i = 0; i < lines.sets.size(); ++i) {
    const ModemOutputs& s = lines.sets[i];
    out << (i % 16 == 0 ? "\n    " : " ") << '"' << s.dtr << s.rts << s.brk << '"' << (i + 1 < lines.sets.size() ? "," : "");
  }
  out << "\n  ],\n  \"gets\": \"";
  for (const ModemInputs& g : lines.gets) out << g.cts;
  out << "\"\n}\n";
  return out.str();
}

TEST(ModemCable, AWholeReadMakesTheCallsThePageMustMake) {
  TempDir dir;
  const std::string cells = dir / "chip.cells";
  {
    // A design programmed into the chip first (the e2e chip session's), so
    // that the Read has something to give back.
    HeadlessPlatform platform;
    SimCable chip(platform, 22, cells);
    FakeLines lines;
    lines.chip = &chip;
    ModemCable cable(lines, {});
    const int n = 11;
    const std::pair<InputBatch, int> edits[] = {
        {LeftPin(0), 2},        {LeftPin(3), 1},         {LeftPin(10), 4},        {BottomPin(n, 0), 5},
        {BottomPin(n, 5), 1},   {BottomPin(n, 10), 3},   {Crossing(n, 0, 10), 1}, {Crossing(n, 10, 0), 1},
        {Crossing(n, 5, 5), 1}, {Crossing(n, 2, 8), 1},  {Crossing(n, 8, 2), 1}};
    for (const auto& [click, times] : edits) {
      for (int i = 0; i < times; ++i) platform.Queue(click);
    }
    platform.Queue(ClickEditId());
    platform.Queue(Keys("ISP!"));
    platform.Queue(ClickProgram());  // YES, then OK on its Verify's notice
    platform.Queue(ClickYes());
    platform.Queue(ClickOk());
    RunScript(platform, cable);
    ASSERT_GT(lines.sets.size(), 1000u) << "the design was not programmed through the cable";
  }
  // A new visit: a Read, YES, and nothing more.
  HeadlessPlatform platform;
  SimCable chip(platform, 22, cells);
  FakeLines lines;
  lines.chip = &chip;
  ModemCable cable(lines, {});
  platform.Queue(ClickRead());
  platform.Queue(ClickYes());
  // Back in the main loop: the screen shows the design that was programmed
  // (only the cable line of the title and the status line differ).
  bool shown = false;
  platform.Queue(Probe([&] {
    std::vector<uint8_t> want;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(std::string(GDS_E2E_REF_DIR) + "/chip_design.png", want, width, height));
    ASSERT_EQ(want.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
    shown = true;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const bool cable_line = x >= 410 && y >= 50 && y <= 79;
        const bool status_line = x >= 420 && y >= 200 && y <= 240;
        if (!cable_line && !status_line) shown = shown && platform.Graphics().ScreenPixel(x, y) == want[y * kScreenWidth + x];
      }
    }
  }));
  RunScript(platform, cable);
  EXPECT_TRUE(shown) << "the Read through the serial cable did not give the design back";
  ASSERT_GT(lines.gets.size(), 3000u);

  const std::filesystem::path golden = std::filesystem::path(GDS_TEST_DATA_DIR) / "golden" / "modem_read.json";
  const std::string actual = Json(lines);
  if (!std::filesystem::exists(golden)) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden) << actual;
    FAIL() << "no reference: wrote " << golden << "; look at it, then run again";
  }
  std::ifstream in(golden);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected) << "the serial cable's calls for a Read changed: " << golden;
}

}  // namespace
}  // namespace gds::test
