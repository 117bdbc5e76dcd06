// SPDX-License-Identifier: GPL-3.0-or-later
// Read, Program and Verify as the user meets them, on the headless platform
// with the simulated cable and chip: the questions and notices (compared
// pixel for pixel with the same dialog drawn on a fresh context), what each
// command leaves behind, faults of the chip and the cable, and the time the
// commands take on the virtual clock.
#include "app/commands/device_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "core/design.h"
#include "core/fusemap.h"
#include "pc/headless/headless_platform.h"
#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "support/clicks.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/icons.h"

namespace gds {
namespace {

enum class Reply { Ok, Yes, No };

InputBatch ClickFor(Reply reply) {
  switch (reply) {
    case Reply::Ok: return test::ClickOk();
    case Reply::Yes: return test::ClickYes();
    case Reply::No: break;
  }
  return test::ClickNo();
}

Image MessageBar(const Canvas& canvas) { return canvas.GetImage(0, 400, kScreenWidth - 1, kScreenHeight - 1); }

bool SameImage(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The message bar of a fresh context showing `text` in the dialog `reply`
// answers (a busy message when `busy`).
Image ReferenceBar(const std::string& text, Reply reply, bool busy) {
  HeadlessPlatform platform;
  NoCablePort port;
  auto ctx = std::make_unique<AppContext>(platform, port);
  if (busy) {
    ShowBusy(ctx->view, text);
    return MessageBar(platform.Graphics());
  }
  Image shown;
  platform.Queue(Then(Probe([&] { shown = MessageBar(platform.Graphics()); }), ClickFor(reply)));
  if (reply == Reply::Ok) {
    ShowNotice(ctx->view, text);
  } else {
    AskYesNo(ctx->view, text);
  }
  return shown;
}

// The link's clock: looks at the message bar whenever something was drawn
// since its last wait, and lets a test act in the middle of a command.
class WatchingClock : public Timebase {
 public:
  explicit WatchingClock(Platform& platform) : platform_(platform) {}
  uint64_t NowUs() override { return platform_.NowUs(); }
  void DelayMs(uint32_t ms) override {
    if (platform_.Graphics().Generation() != generation_) {
      generation_ = platform_.Graphics().Generation();
      bars.push_back(MessageBar(platform_.Graphics()));
    }
    if (on_wait) on_wait();
    platform_.DelayMs(ms);
  }

  std::vector<Image> bars;
  std::function<void()> on_wait;

 private:
  Platform& platform_;
  uint64_t generation_ = ~uint64_t{0};
};

// Waits of one length come out shorter, as on a machine whose timer cheats.
class HastyPlatform : public HeadlessPlatform {
 public:
  HastyPlatform(uint32_t asked_ms, uint32_t given_ms) : asked_ms_(asked_ms), given_ms_(given_ms) {}
  void DelayMs(uint32_t ms) override { HeadlessPlatform::DelayMs(ms == asked_ms_ ? given_ms_ : ms); }

 private:
  uint32_t asked_ms_;
  uint32_t given_ms_;
};

// A design with something in every part of the image.
Design EditedDesign(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  const int n = ActiveSize(design);
  design.Matrix[0][0] = 0;
  design.Matrix[0][n - 1] = 0;
  design.Matrix[n - 1][2] = 0;
  design.Matrix[3][3] = 0;
  design.PinModes[0][0] = pmGnd;
  design.PinModes[0][n - 1] = pmWire;
  design.PinModes[0][2] = pmInverter;
  design.PinModes[1][0] = pmVcc;
  design.PinModes[1][n - 1] = pmBuffer;
  const char* id = "Zq7!";
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (id[k] >> b) & 1;
  }
  design.Changed = true;
  return design;
}

void ExpectSameDesign(const Design& actual, const Design& expected) {
  EXPECT_EQ(actual.DeviceType, expected.DeviceType);
  const int n = ActiveSize(expected);
  for (int k = 0; k < n; ++k) {
    for (int m = 0; m < n; ++m) EXPECT_EQ(actual.Matrix[k][m], expected.Matrix[k][m]) << k << "," << m;
    EXPECT_EQ(actual.PinModes[0][k], expected.PinModes[0][k]) << "left pin " << k;
    EXPECT_EQ(actual.PinModes[1][k], expected.PinModes[1][k]) << "bottom pin " << k;
  }
  EXPECT_EQ(std::memcmp(actual.IdBits, expected.IdBits, sizeof expected.IdBits), 0);
}

FuseImage Built(const Design& design) {
  return BuildFuseMap(design);
}

FuseImage Filled(uint8_t value) {
  FuseImage image;
  for (FuseRow& row : image) row.fill(value);
  return image;
}

using Command = void (*)(AppContext&);

class DeviceCommandsTest : public ::testing::Test {
 protected:
  // A context on `platform` with `port` as its cable and the link's clock watched.
  std::unique_ptr<AppContext> MakeContext(HeadlessPlatform& on, Cable& port, WatchingClock& watched) {
    auto made = std::make_unique<AppContext>(on, port);
    made->link.time = &watched;
    BuildIcons(made->view);
    ClearDesign(made->design);
    return made;
  }

  void SetUp() override {
    platform.SetIdlePollUs(0);  // dialogs cost only their beeps
    ctx = MakeContext(platform, cable, clock);
  }

  // Answers the next dialog, after noting what its message bar shows.
  void Answer(HeadlessPlatform& on, const std::string& text, Reply reply) {
    expected_dialogs.push_back({text, reply});
    on.Queue(Then(Probe([this, &on] { shown_dialogs.push_back(MessageBar(on.Graphics())); }), ClickFor(reply)));
  }
  void Answer(const std::string& text, Reply reply) { Answer(platform, text, reply); }

  // Runs a command; every dialog scripted must have appeared, showing its text.
  void Run(Command command, AppContext& on, HeadlessPlatform& on_platform) {
    command(on);
    EXPECT_EQ(on_platform.PendingBatches(), 0u) << "a scripted dialog did not appear";
    ASSERT_EQ(shown_dialogs.size(), expected_dialogs.size() - on_platform.PendingBatches());
    for (size_t i = 0; i < shown_dialogs.size(); ++i) {
      const auto& [text, reply] = expected_dialogs[i];
      EXPECT_TRUE(SameImage(shown_dialogs[i], Reference(text, reply, false)))
          << "dialog " << i << " does not show \"" << text << "\"";
    }
    shown_dialogs.clear();
    expected_dialogs.clear();
  }
  void Run(Command command) { Run(command, *ctx, platform); }

  bool ShowedBusy(const WatchingClock& watched, const std::string& text) {
    const Image& expected = Reference(text, Reply::Ok, true);
    for (const Image& bar : watched.bars) {
      if (SameImage(bar, expected)) return true;
    }
    return false;
  }
  bool ShowedBusy(const std::string& text) { return ShowedBusy(clock, text); }

  const Image& Reference(const std::string& text, Reply reply, bool busy) {
    const std::string key = text + "|" + std::to_string(static_cast<int>(reply)) + (busy ? "|busy" : "");
    auto it = references_.find(key);
    if (it == references_.end()) it = references_.emplace(key, ReferenceBar(text, reply, busy)).first;
    return it->second;
  }

  HeadlessPlatform platform;
  SimCable cable{platform, 22};
  WatchingClock clock{platform};
  std::unique_ptr<AppContext> ctx;
  std::vector<std::pair<std::string, Reply>> expected_dialogs;
  std::vector<Image> shown_dialogs;

 private:
  std::map<std::string, Image> references_;
};

TEST_F(DeviceCommandsTest, ProgramVerifyAndReadBackEverySize) {
  for (int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    HeadlessPlatform on;
    on.SetIdlePollUs(0);
    SimCable chip(on, size);
    WatchingClock watched(on);
    auto programmer = MakeContext(on, chip, watched);
    const Design design = EditedDesign(size);
    programmer->design = design;
    const std::string name = DeviceName(static_cast<uint8_t>(size));

    Answer(on, "Data has been changed. Program device anyway ?", Reply::Yes);
    Answer(on, "Device Verifies OK.", Reply::Ok);
    Run(ProgramDevice, *programmer, on);
    EXPECT_EQ(chip.Chip()->Cells(), Built(design)) << "the chip holds the image of the design";
    EXPECT_EQ(programmer->FuseMap, Built(design));
    EXPECT_EQ(programmer->ReadBackMap, Built(design));
    EXPECT_TRUE(programmer->design.Changed) << "programming does not clear Changed";
    EXPECT_TRUE(ShowedBusy(watched, "Programming Device (" + name + ")..."));
    EXPECT_TRUE(ShowedBusy(watched, "Verifying Device (" + name + ")..."));

    // A fresh editor, still on the ispGDS22, reads the chip.
    WatchingClock reader_clock(on);
    auto reader = MakeContext(on, chip, reader_clock);
    Answer(on, "Read Device ?", Reply::Yes);
    Run(ReadDevice, *reader, on);
    ExpectSameDesign(reader->design, design);
    EXPECT_FALSE(reader->design.Changed);
    EXPECT_EQ(reader->FuseMap, chip.Chip()->Cells());
    EXPECT_TRUE(ShowedBusy(reader_clock, "Reading Device (" + name + ")..."));
  }
}

// While the chip works through its rows the window's title tells the row in
// hand (the screen shows its busy message alone, as always); the title is
// the editor's own again before the notice that ends the command.
TEST_F(DeviceCommandsTest, TheTitleTellsTheRowInHand) {
  const auto rows = [](const std::string& doing, const std::string& title) {
    std::vector<std::string> titles;
    for (int row = 1; row <= 16; ++row) titles.push_back(doing + " row " + std::to_string(row) + " of 16 - " + title);
    return titles;
  };
  std::vector<std::string> titles;
  clock.on_wait = [&] {
    if (titles.empty() || titles.back() != platform.Title()) titles.push_back(platform.Title());
  };
  std::string at_notice;
  const auto notice_title = Then(Probe([&] { at_notice = platform.Title(); }), test::ClickOk());

  const std::string edited = "design22.GDS * - Vantrel Editor/Prog.";
  ctx->design = EditedDesign(22);
  ctx->design_file = "/designs/design22.GDS";
  platform.SetTitle(edited);
  Answer("Data has been changed. Program device anyway ?", Reply::Yes);
  platform.Queue(notice_title);
  Run(ProgramDevice);
  std::vector<std::string> expected{edited};
  for (const std::string& t : rows("Programming", edited)) expected.push_back(t);
  expected.push_back(edited);  // the chip opened again for the Verify
  for (const std::string& t : rows("Verifying", edited)) expected.push_back(t);
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(at_notice, edited);
  EXPECT_EQ(platform.Title(), edited);

  // A Read clears the design before it reads: the title names no file.
  titles.clear();
  Answer("Data has been changed. Read data anyway ?", Reply::Yes);
  Run(ReadDevice);
  expected = {edited};
  for (const std::string& t : rows("Reading", "Vantrel Editor/Prog.")) expected.push_back(t);
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(platform.Title(), "Vantrel Editor/Prog.");
}

// Two editors on one chip file are two programs taking turns at one chip:
// the second reads what the first programmed, even though it started
// before; while one holds the chip for a command, the other finds no cable
// and says on standard error why.
TEST_F(DeviceCommandsTest, TwoEditorsOnOneChipFileTakeTurns) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "chip.cells";
  struct Editor {
    explicit Editor(const std::string& cells) : cable(platform, 22, cells, [this](std::string_view line) {
      platform.ConsoleWriteLine(line, ConsoleStream::Error);
    }) {
      platform.SetIdlePollUs(0);
    }
    HeadlessPlatform platform;
    SimCable cable;
    WatchingClock clock{platform};
  };
  Editor first(path), second(path);
  auto first_ctx = MakeContext(first.platform, first.cable, first.clock);
  auto second_ctx = MakeContext(second.platform, second.cable, second.clock);

  first_ctx->design = EditedDesign(22);
  Answer(first.platform, "Data has been changed. Program device anyway ?", Reply::Yes);
  Answer(first.platform, "Device Verifies OK.", Reply::Ok);
  Run(ProgramDevice, *first_ctx, first.platform);
  Answer(second.platform, "Read Device ?", Reply::Yes);
  Run(ReadDevice, *second_ctx, second.platform);
  ExpectSameDesign(second_ctx->design, EditedDesign(22));

  first.cable.BeginCommand(0);  // the first editor in the middle of a command
  second_ctx->design = EditedDesign(18);
  Answer(second.platform, "No RIZ Idavavariz or ISP cable is attached.", Reply::Ok);
  Run(ProgramDevice, *second_ctx, second.platform);
  first.cable.EndCommand();
  ASSERT_EQ(second.platform.ConsoleErr().size(), 1u);
  EXPECT_NE(second.platform.ConsoleErr()[0].find(path + ": the simulated chip is in use by another program"),
            std::string::npos)
      << second.platform.ConsoleErr()[0];
  EXPECT_TRUE(first.platform.ConsoleErr().empty());
}

TEST_F(DeviceCommandsTest, ReadOverAChangedDesignAsksFirst) {
  ctx->design = EditedDesign(22);
  Answer("Data has been changed. Read data anyway ?", Reply::Yes);
  Run(ReadDevice);
  ExpectSameDesign(ctx->design, [] {
    Design erased;
    ClearDesign(erased);
    for (uint8_t& bit : erased.IdBits) bit = 1;  // an erased chip reads all ones
    return erased;
  }());
  EXPECT_FALSE(ctx->design.Changed);
}

TEST_F(DeviceCommandsTest, ChipOfAnotherSizeIsRefusedByProgramAndVerifyButReadTakesIt) {
  SimCable chip18(platform, 18);
  ctx->link.cable = &chip18;
  ctx->design = EditedDesign(22);
  ctx->FuseMap = Filled(5);
  const Design before = ctx->design;

  for (Command command : {ProgramDevice, VerifyDevice}) {
    Answer("Device ID (ispGDS18) does not match current device type.", Reply::Ok);
    Run(command);
    ExpectSameDesign(ctx->design, before);
    EXPECT_EQ(ctx->FuseMap, Filled(5));
  }
  EXPECT_TRUE(chip18.Chip()->Events().empty()) << "only the ID was read";

  Answer("Data has been changed. Read data anyway ?", Reply::Yes);
  Run(ReadDevice);
  EXPECT_EQ(ctx->design.DeviceType, 18);
  EXPECT_FALSE(ctx->design.Changed);
  EXPECT_EQ(ctx->FuseMap, chip18.Chip()->Cells());
}

TEST_F(DeviceCommandsTest, RefusalsLeaveEverythingAsItWas) {
  SimCable no_chip(platform, 0);
  NoCablePort no_cable;
  SimCable pulled(platform, 22);
  pulled.UnplugAt(0);
  const struct {
    const char* name;
    Cable& port;
    bool changed;
    Command command;
    std::vector<std::pair<std::string, Reply>> dialogs;
  } cases[] = {
      {"Read, no cable", no_cable, false, ReadDevice, {{"No RIZ Idavavariz or ISP cable is attached.", Reply::Ok}}},
      {"Program, no cable", no_cable, true, ProgramDevice, {{"No RIZ Idavavariz or ISP cable is attached.", Reply::Ok}}},
      {"Verify, cable out", pulled, false, VerifyDevice, {{"No RIZ Idavavariz or ISP cable is attached.", Reply::Ok}}},
      {"Read, ID 0xFF", no_chip, true, ReadDevice,
       {{"Invalid ID. Cannot read device. Check power & connections.", Reply::Ok}}},
      {"Program, ID 0xFF", no_chip, false, ProgramDevice,
       {{"Device ID (Unknown) does not match current device type.", Reply::Ok}}},
      {"Verify, ID 0xFF", no_chip, true, VerifyDevice,
       {{"Device ID (Unknown) does not match current device type.", Reply::Ok}}},
      {"Read answered NO", cable, false, ReadDevice, {{"Read Device ?", Reply::No}}},
      {"Read over changes answered NO", cable, true, ReadDevice,
       {{"Data has been changed. Read data anyway ?", Reply::No}}},
      {"Program answered NO", cable, false, ProgramDevice, {{"Program Device ?", Reply::No}}},
      {"Program over changes answered NO", cable, true, ProgramDevice,
       {{"Data has been changed. Program device anyway ?", Reply::No}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->link.cable = &c.port;
    ctx->design = EditedDesign(22);
    ctx->design.Changed = c.changed;
    ctx->FuseMap = Filled(5);
    ctx->ReadBackMap = Filled(6);
    const Design before = ctx->design;
    for (const auto& [text, reply] : c.dialogs) Answer(text, reply);
    Run(c.command);
    ExpectSameDesign(ctx->design, before);
    EXPECT_EQ(ctx->design.Changed, c.changed);
    EXPECT_EQ(ctx->FuseMap, Filled(5));
    EXPECT_EQ(ctx->ReadBackMap, Filled(6));
  }
  EXPECT_TRUE(cable.Chip()->Events().empty()) << "a command answered NO only reads the ID";
}

TEST_F(DeviceCommandsTest, AStuckCellFailsTheVerify) {
  const Design design = EditedDesign(22);  // Matrix[0][0] and left pin 0 (GND) clear cells
  const struct {
    const char* name;
    int row;
    int cell;
    uint8_t value;
  } cases[] = {
      {"a crossing point that will not clear", 0, 15, 1},
      {"a template cell that will not set", 5, 2, 0},
      {"an ID cell", 12, 0, static_cast<uint8_t>(1 - Built(design)[12][0])},
      {"a pin code cell among cells 18..21", 13, 21, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Built(design)[c.row][c.cell], c.value);
    SimCable faulty(platform, 22);
    faulty.Chip()->StickCell(c.row, c.cell, c.value);
    ctx->link.cable = &faulty;
    ctx->design = design;
    Answer("Data has been changed. Program device anyway ?", Reply::Yes);
    Answer("Device FAILED verify.", Reply::Ok);
    Run(ProgramDevice);
    EXPECT_EQ(ctx->ReadBackMap, faulty.Chip()->Cells());
  }
}

TEST_F(DeviceCommandsTest, ACellHoldingTwoVerifiesAsTheOneItIsSentAs) {
  // Design files can bring such bytes; on the wire any non-zero cell is a 1.
  ctx->design = EditedDesign(22);
  ctx->design.Matrix[1][1] = 2;
  Answer("Data has been changed. Program device anyway ?", Reply::Yes);
  Answer("Device Verifies OK.", Reply::Ok);
  Run(ProgramDevice);
  EXPECT_EQ(ctx->FuseMap[1][14], 2);
  EXPECT_EQ(cable.Chip()->Cells()[1][14], 1);
}

TEST_F(DeviceCommandsTest, ACablePulledBeforeTheVerifyEndsWithTheNoCableNotice) {
  // Pulled the moment the last row has been programmed.
  clock.on_wait = [this] {
    int programmed = 0;
    for (const ChipEvent& event : cable.Chip()->Events()) programmed += event.kind == ChipEventKind::ProgramRow;
    if (programmed == kFuseRows) cable.UnplugAt(platform.NowUs());
  };
  ctx->design = EditedDesign(22);
  ctx->ReadBackMap = Filled(6);
  Answer("Data has been changed. Program device anyway ?", Reply::Yes);
  Answer("No RIZ Idavavariz or ISP cable is attached.", Reply::Ok);
  Run(ProgramDevice);
  EXPECT_EQ(cable.Chip()->Cells(), Built(ctx->design)) << "the programming itself went through";
  EXPECT_EQ(ctx->ReadBackMap, Filled(6)) << "no verify result";
  EXPECT_TRUE(ShowedBusy("Programming Device (ispGDS22)..."));
  EXPECT_FALSE(ShowedBusy("Verifying Device (ispGDS22)..."));
}

TEST_F(DeviceCommandsTest, AShortenedExecutionWaitShowsInTheVerify) {
  const struct {
    const char* name;
    uint32_t asked_ms;
    uint32_t given_ms;
    ChipEventKind skipped;
  } cases[] = {
      {"row programming", 70, 10, ChipEventKind::ProgramRow},
      {"erase", 500, 100, ChipEventKind::Erase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HastyPlatform hasty(c.asked_ms, c.given_ms);
    hasty.SetIdlePollUs(0);
    SimCable chip(hasty, 22);
    chip.Chip()->LoadCells(Filled(0));  // an old design everywhere
    WatchingClock watched(hasty);
    auto hurried = MakeContext(hasty, chip, watched);
    hurried->design = EditedDesign(22);
    Answer(hasty, "Data has been changed. Program device anyway ?", Reply::Yes);
    Answer(hasty, "Device FAILED verify.", Reply::Ok);
    Run(ProgramDevice, *hurried, hasty);
    bool skipped = false;
    for (const ChipEvent& event : chip.Chip()->Events()) skipped |= event.kind == c.skipped && !event.completed;
    EXPECT_TRUE(skipped);
  }
}

TEST_F(DeviceCommandsTest, CommandsTakeTheirNominalTime) {
  // ID read 45 ms; opening 12; per row read 339 or programmed 273; erase
  // 544; closing 6. Dialogs add their beeps; idle polls cost nothing here.
  constexpr uint64_t kVerifyMs = 45 + 12 + 16 * 339;
  const struct {
    const char* name;
    Command command;
    std::vector<std::pair<std::string, Reply>> dialogs;
    uint64_t wire_ms;
  } cases[] = {
      {"Read", ReadDevice, {{"Read Device ?", Reply::Yes}}, 45 + 12 + 16 * 339 + 6},
      {"Program", ProgramDevice,
       {{"Program Device ?", Reply::Yes}, {"Device Verifies OK.", Reply::Ok}},
       45 + 12 + 544 + 16 * 273 + 6 + kVerifyMs},
      {"Verify", VerifyDevice, {{"Device FAILED verify.", Reply::Ok}}, kVerifyMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDesign(ctx->design);
    ctx->design.Matrix[2][2] = 0;  // so that the erased chip fails the Verify
    ctx->design.Changed = false;
    for (const auto& [text, reply] : c.dialogs) Answer(text, reply);
    const uint64_t start_us = platform.NowUs();
    const size_t tones_before = platform.Tones().size();
    Run(c.command);
    uint64_t dialog_us = 0;
    for (size_t i = tones_before; i < platform.Tones().size(); ++i) {
      dialog_us += platform.Tones()[i].end_us - platform.Tones()[i].start_us;
    }
    EXPECT_EQ(platform.NowUs() - start_us - dialog_us, c.wire_ms * 1000);
    cable.Chip()->LoadCells(SimChip(0x72).Cells());  // erased again for the next case
  }
}

}  // namespace
}  // namespace gds

namespace gds {
namespace {

// A cable that notes when a device command takes and gives it back.
class TurnTakingCable : public SimCable {
 public:
  using SimCable::SimCable;
  void BeginCommand(int chip_size) override {
    sizes.push_back(chip_size);
    held = true;
  }
  void EndCommand() override {
    ++ends;
    held = false;
  }
  LineSample Read() override {
    if (!held) ++accesses_unheld;
    return SimCable::Read();
  }
  void Set(LineSet lines, bool high) override {
    if (!held) ++accesses_unheld;
    SimCable::Set(lines, high);
  }

  bool held = false;
  std::vector<int> sizes;  // of each turn taken: the chip size the command expects
  int ends = 0;
  int accesses_unheld = 0;
};

// Every set and read happens while the cable is held, and no dialog ever
// waits for the user while it is: another program sharing the cable takes
// its turn while a question or a notice is up. Each turn tells the cable
// the size of the device shown (a Read takes any chip, but a simulated
// chip of no size yet becomes one of it).
TEST(DeviceCommandTurns, TheCableIsHeldOnTheWireAndGivenBackForEveryDialog) {
  const struct {
    const char* name;
    Command command;
    int dialogs;  // a question, then the result notice, or the notice alone
    int size;
  } cases[] = {{"Read", ReadDevice, 1, 18}, {"Program", ProgramDevice, 2, 18}, {"Verify", VerifyDevice, 1, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessPlatform platform;
    platform.SetIdlePollUs(0);
    TurnTakingCable cable(platform, 18);
    auto ctx = std::make_unique<AppContext>(platform, cable);
    BuildIcons(ctx->view);
    ctx->design.DeviceType = 18;
    ClearDesign(ctx->design);
    int held_at_dialogs = 0;
    for (int d = 0; d < c.dialogs; ++d) {
      platform.Queue(Then(Probe([&] { held_at_dialogs += cable.held; }), test::ClickYes()));
    }
    c.command(*ctx);
    EXPECT_EQ(platform.PendingBatches(), 0u);
    EXPECT_EQ(held_at_dialogs, 0);
    EXPECT_EQ(cable.accesses_unheld, 0);
    ASSERT_GE(cable.sizes.size(), 1u);
    EXPECT_EQ(cable.sizes, std::vector<int>(cable.sizes.size(), c.size));
    EXPECT_EQ(static_cast<int>(cable.sizes.size()), cable.ends);
    EXPECT_FALSE(cable.held);
  }
}

}  // namespace
}  // namespace gds
