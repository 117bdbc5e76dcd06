// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog against the editor itself, on the headless platform: its picture
// of a design is the screen that Load File leaves; its .gds files are the
// bytes Save File writes; and a chip programmed by one reads back in the
// other as the same design, through the simulated chip's cells file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/commands/file_commands.h"
#include "app/startup.h"
#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "app/cli/tool_process.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "pc/gfx/canvas.h"
#include "pc/headless/headless_platform.h"
#include "support/clicks.h"
#include "support/design_compare.h"
#include "support/design_samples.h"
#include "support/screen_probe.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::Bytes;
using test::RunTool;
using test::ToolRun;

// The editor's whole program on the headless platform, with its cable.
struct Editor {
  explicit Editor(const std::function<std::unique_ptr<Cable>(Timebase&)>& make_port =
                      [](Timebase&) { return std::make_unique<NoCablePort>(); })
      : port(make_port(platform)), ctx(std::make_unique<AppContext>(platform, *port)) {}

  void Run(const std::vector<std::string>& parameters = {}) {
    std::vector<const char*> argv{"gdsedit"};
    for (const std::string& p : parameters) argv.push_back(p.c_str());
    try {
      RunProgram(*ctx, ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const ScriptEnded&) {
    }
  }
  void Expect(const std::string& notice) {
    platform.Queue(Probe([this, notice] {
      EXPECT_TRUE(test::MessageBarShows(ctx->view, notice, 2)) << "the editor does not show \"" << notice << "\"";
    }));
  }

  HeadlessPlatform platform;
  std::unique_ptr<Cable> port;
  std::unique_ptr<AppContext> ctx;
};

// The editor's Load File and Save File take names in the current folder.
class InFolder : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the old one is kept here, and TearDown
  // goes back to it before dir is destroyed.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }
  // The tool is run in the same folder the editor works in, so a bare name such as "d.gds" means
  // the same file to both programs.
  ToolRun Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {}) {
    return RunTool(args, variables, dir.Path());
  }
  test::TempDir dir;
  std::filesystem::path old_cwd;
};

using EditorAndGdsprog = InFolder;

// A picture of a file opens no cable: whatever the settings choose, its
// title is the editor's with no cable attached.
TEST_F(EditorAndGdsprog, PictureIsTheScreenLoadFileLeavesPixelForPixel) {
  struct Case {
    int sample;  // in SampleDesigns()
    bool labels;
    bool mono;
    const char* cable;  // gdsprog's; the editor has none
  };
  const Case cases[] = {
      {1, false, false, "none"},  // edited 22
      {6, true, false, "sim"},    // edited 18, signal labels
      {12, false, true, "none"},  // gap entries 14, monochrome
      {8, true, true, "none"},    // odd bytes 18: they show as open and set
  };
  const std::vector<test::SampleDesign> samples = test::SampleDesigns();
  for (const Case& c : cases) {
    const test::SampleDesign& sample = samples[static_cast<size_t>(c.sample)];
    SCOPED_TRACE(sample.name + (c.labels ? ", labels" : "") + (c.mono ? ", mono" : ""));
    test::WriteBytes(dir / "pic.gds", test::SavedBytes(sample.design));
    std::vector<std::string> args{"convert", "pic.gds", "pic.png", "--cable", c.cable};
    if (c.labels) args.push_back("--labels");
    if (c.mono) args.push_back("--mono");
    const ToolRun run = Tool(args, {{"GDS_SIM_CHIP", std::to_string(sample.design.DeviceType)}});
    ASSERT_EQ(run.code, 0) << run.err;

    Editor editor;
    std::vector<uint8_t> shown;
    if (c.labels) editor.platform.Queue(test::ClickPinLabel());
    editor.platform.Queue(test::ClickLoadFile());
    editor.platform.Queue(Keys("pic\r"));
    editor.platform.Queue(test::ClickOk());
    editor.platform.Queue(Probe([&] {
      const uint8_t* pixels = editor.platform.Graphics().Pixels();
      shown.assign(pixels, pixels + kScreenWidth * kScreenHeight);
    }));
    editor.Run(c.mono ? std::vector<std::string>{"M"} : std::vector<std::string>{});
    ASSERT_EQ(shown.size(), size_t{kScreenWidth} * kScreenHeight) << "the editor never waited after the load";

    std::vector<uint8_t> picture;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(dir / "pic.png", picture, width, height));
    ASSERT_EQ(width, kScreenWidth);
    ASSERT_EQ(height, kScreenHeight);
    size_t differing = 0;
    for (size_t i = 0; i < picture.size(); ++i) differing += picture[i] != shown[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "pixels differ from the editor's screen";
  }
}

// Sends each sample down two paths: straight into the editor and out through Save File, and as
// text through gdsprog's convert. Equal bytes mean that the text form lost nothing the file holds.
TEST_F(EditorAndGdsprog, TextGivesTheBytesTheEditorsSaveWrites) {
  for (const test::SampleDesign& sample : test::SampleDesigns()) {
    SCOPED_TRACE(sample.name);
    // The design is put in once start-up has cleared it (at the first wait
    // for a click), then Save File writes it.
    std::filesystem::remove(dir / "saved.GDS");
    Editor editor;
    editor.platform.Queue(Probe([&] { editor.ctx->design = sample.design; }));
    editor.platform.Queue(test::ClickSaveFile());
    // The name is typed without an extension; the editor adds ".GDS" in capitals, which matters
    // where file names are case-sensitive.
    editor.platform.Queue(Keys("saved\r"));
    editor.Expect("File saved OK.");
    editor.platform.Queue(test::ClickOk());
    editor.Run();

    test::WriteText(dir / "d.txt", FormatDesignText(sample.design));
    const ToolRun run = Tool({"convert", "d.txt", "d.gds"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(test::ReadBytes(dir / "d.gds"), test::ReadBytes(dir / "saved.GDS"));
  }
}

TEST_F(EditorAndGdsprog, AFileTheDesignCannotHoldConvertsToWhatTheEditorSavesAfterLoadingIt) {
  Bytes odd = test::SavedBytes(test::SampleDesigns()[11].design);  // edited 14
  odd[0] = 2;                      // a type byte never written: loads as 22
  odd[2 + 14 * 24 + 6] = 5;        // a pin code byte: counts as 1
  // One byte more than a saved design has, so the length is wrong as well as the two values above.
  odd.push_back(1);
  test::WriteBytes(dir / "odd.gds", odd);
  Editor editor;
  editor.platform.Queue(test::ClickLoadFile());
  editor.platform.Queue(Keys("odd\r"));
  editor.platform.Queue(test::ClickOk());
  // Saved under another name, so that odd.gds is still in its damaged state when gdsprog converts
  // it below.
  editor.platform.Queue(test::ClickSaveFile());
  editor.platform.Queue(Keys("resaved\r"));
  editor.platform.Queue(test::ClickOk());
  editor.Run();

  const ToolRun run = Tool({"convert", "odd.gds", "out.gds"});
  // Such a file is a matter for a warning and not a failure: the exit code stays 0 and the output
  // is still written.
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("warning: odd.gds has"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadBytes(dir / "out.gds"), test::ReadBytes(dir / "resaved.GDS"));
}

// In real time for gdsprog (about 10.5 s), on the virtual clock for the editor.
TEST_F(EditorAndGdsprog, AChipProgrammedByGdsprogReadsBackInTheEditor) {
  const Design design = test::SampleDesigns()[6].design;  // edited 18
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  const std::string cells = dir / "chip.cells";
  const ToolRun run = Tool({"program", "-q", "d.gds"}, {{"GDS_SIM_CHIP", "18"}, {"GDS_SIM_FILE", cells}});
  ASSERT_EQ(run.code, 0) << run.err;

  // Built only after gdsprog has ended, so the cells file is complete whenever the simulated chip
  // reads it.
  Editor editor([&](Timebase& time) { return std::make_unique<SimCable>(time, 18, cells); });
  editor.platform.Queue(test::ClickRead());
  editor.platform.Queue(test::ClickYes());
  // Shows that the probe ran at all; otherwise a script that stopped before it would pass without
  // comparing anything.
  bool read = false;
  editor.platform.Queue(Probe([&] {
    read = true;
    EXPECT_TRUE(test::SameActiveEntries(editor.ctx->design, design));
  }));
  editor.Run();
  EXPECT_TRUE(read);
}

// The opposite direction: the editor loads and programs, and gdsprog reads the chip back as text.
// Comparing the whole text covers everything that FormatDesignText writes, not just the
// connections.
TEST_F(EditorAndGdsprog, AChipProgrammedByTheEditorReadsBackInGdsprog) {
  const Design design = test::SampleDesigns()[1].design;  // edited 22
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  const std::string cells = dir / "chip.cells";
  Editor editor([&](Timebase& time) { return std::make_unique<SimCable>(time, 22, cells); });
  editor.platform.Queue(test::ClickLoadFile());
  editor.platform.Queue(Keys("d\r"));
  editor.platform.Queue(test::ClickOk());
  editor.platform.Queue(test::ClickProgram());
  editor.platform.Queue(test::ClickYes());
  // No OK click follows, so the script ends with the notice still up. Reaching it means that
  // programming and the verify after it are both done.
  editor.Expect("Device Verifies OK.");
  editor.Run();

  // The editor and its simulated cable are still alive here, so the cells must have reached the
  // file during the run and not when the cable is destroyed.
  const ToolRun run = Tool({"read", "-q", "back.txt"}, {{"GDS_SIM_FILE", cells}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(test::ReadText(dir / "back.txt"), FormatDesignText(design));
}

}  // namespace
}  // namespace gds
