// SPDX-License-Identifier: GPL-3.0-or-later
// Save File and Load File as the user meets them: typed names, the
// overwrite question and the notices, on the headless platform with real
// files in a fresh current directory.
//
// Each dialog the script answers is checked against the same dialog drawn
// on a fresh context, so a wrong or missing text shows as a mismatch.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/context.h"
#include "core/design.h"
#include "app/design_io.h"
#include "core/design_file.h"
#include "os/files.h"
#include "app/commands/file_commands.h"
#include "core/fusemap.h"
#include "support/image_text.h"
#include "pc/headless/headless_platform.h"
#include "support/clicks.h"
#include "support/headless_run.h"
#include "support/screen_probe.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::WriteBytes;

enum class Reply { Ok, Yes, No };

InputBatch ClickFor(Reply reply) {
  switch (reply) {
    case Reply::Ok:
      return test::ClickOk();
    case Reply::Yes:
      return test::ClickYes();
    case Reply::No:
      break;
  }
  return test::ClickNo();
}

enum class Area { MessageBar, WholeScreen };

Image Capture(const Canvas& canvas, Area area) {
  return area == Area::MessageBar ? canvas.GetImage(0, 400, kScreenWidth - 1, kScreenHeight - 1)
                                  : canvas.GetImage(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

bool SameImage(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

using Drawing = std::function<void(AppContext&)>;

// What `area` shows while the dialog waits, when a fresh context holding
// `design` first runs `before` and then asks the dialog.
Image ReferenceDialog(const Design& design, const Drawing& before, const std::string& text, Reply reply,
                      Area area) {
  test::HeadlessRun run;
  run.Ctx().design = design;
  Image shown;
  run.platform.Queue(Then(Probe([&] { shown = Capture(run.Screen(), area); }), ClickFor(reply)));
  if (before) before(run.Ctx());
  if (reply == Reply::Ok) {
    ShowNotice(run.Ctx().view, text);
  } else {
    AskYesNo(run.Ctx().view, text);
  }
  return shown;
}

// The image of a design with something in every part of it.
Design EditedDesign(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  const int n = ActiveSize(design);
  design.Matrix[0][n - 1] = 0;
  design.Matrix[n - 1][3] = 0;
  design.Matrix[4][4] = 0;
  design.PinModes[0][n - 1] = pmWire;
  design.PinModes[0][3] = pmInverter;
  design.PinModes[1][0] = pmVcc;
  const char* id = "AB12";
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (id[k] >> b) & 1;
  }
  design.Changed = true;
  design.LabelMode = true;
  return design;
}

FuseImage Filled(uint8_t value) {
  FuseImage image;
  for (FuseRow& row : image) row.fill(value);
  return image;
}

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // The pin icons, so that the redraw after a load shows the pin modes.
    BuildIcons(ctx->view);
    ClearScreen(ctx->view);
    ctx->design = EditedDesign(18);
    ctx->FuseMap = Filled(5);
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  void Type(const InputBatch& keys) { platform.Queue(keys); }
  void TypeName(const std::string& name) { Type(Keys(name + "\r")); }

  // Answers the next dialog after checking it shows `text`.
  void Expect(const std::string& text, Reply reply, Area area = Area::MessageBar, Drawing before = {}) {
    platform.Queue(Then(Probe([this, text, reply, area, before] {
                          const Image shown = Capture(platform.Graphics(), area);
                          EXPECT_TRUE(SameImage(shown, ReferenceDialog(ctx->design, before, text, reply, area)))
                              << "the dialog does not show \"" << text << "\"";
                        }),
                        ClickFor(reply)));
  }

  // Runs a command; every scripted batch must have been used.
  void Run(void (*command)(AppContext&)) {
    command(*ctx);
    EXPECT_EQ(platform.PendingBatches(), 0u) << "a scripted dialog did not appear";
  }

  void ExpectUnchanged(const Design& before, const FuseImage& map) {
    EXPECT_EQ(ctx->design.DeviceType, before.DeviceType);
    EXPECT_EQ(ctx->design.Changed, before.Changed);
    EXPECT_EQ(ctx->design.LabelMode, before.LabelMode);
    EXPECT_EQ(std::memcmp(ctx->design.Matrix, before.Matrix, sizeof before.Matrix), 0);
    EXPECT_EQ(std::memcmp(ctx->design.PinModes, before.PinModes, sizeof before.PinModes), 0);
    EXPECT_EQ(std::memcmp(ctx->design.IdBits, before.IdBits, sizeof before.IdBits), 0);
    EXPECT_EQ(ctx->FuseMap, map);
  }

  test::TempDir dir;
  std::filesystem::path old_cwd;
  test::HeadlessRun run;
  HeadlessPlatform& platform = run.platform;
  AppContext* ctx = &run.Ctx();
};

// The screen a successful load leaves under its notice.
void RedrawnAfterLoad(AppContext& ctx) {
  BuildIcons(ctx.view);
  ClearScreen(ctx.view);
  DrawTitle(ctx.view);
  DrawGrid(ctx.view);
  DrawMatrix(ctx.view);
}

TEST_F(FileCommandsTest, SaveThenLoadGivesTheDesignBackAndClearsChanged) {
  for (int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    const Design saved = EditedDesign(size);
    ctx->design = saved;
    const std::string name = "chip" + std::to_string(size);
    TypeName(name);
    Expect("File saved OK.", Reply::Ok);
    Run(SaveDesign);
    EXPECT_FALSE(ctx->design.Changed);
    const Bytes file = ReadBytes(name + ".GDS");
    ASSERT_EQ(file.size(), size_t{kDesignFileSize});
    FuseImage built = BuildFuseMap(saved);
    EXPECT_EQ(ctx->FuseMap, built);  // the image saved is the last one built
    EXPECT_EQ(std::memcmp(file.data() + 2, built.data(), kFuseRows * kFuseCells), 0);

    // Something else, then load over it: no question is asked.
    CycleDeviceType(ctx->design);
    ClearDesign(ctx->design);
    ctx->design.Changed = true;
    ctx->FuseMap = Filled(0);
    TypeName(name);
    Expect("File loaded OK.", Reply::Ok, Area::WholeScreen, RedrawnAfterLoad);
    Run(LoadDesign);

    const Design& loaded = ctx->design;
    EXPECT_EQ(loaded.DeviceType, size);
    EXPECT_FALSE(loaded.Changed);
    EXPECT_TRUE(loaded.LabelMode);
    const int n = ActiveSize(loaded);
    for (int k = 0; k < n; ++k) {
      for (int m = 0; m < n; ++m) EXPECT_EQ(loaded.Matrix[k][m], saved.Matrix[k][m]) << k << "," << m;
      EXPECT_EQ(loaded.PinModes[0][k], saved.PinModes[0][k]);
      EXPECT_EQ(loaded.PinModes[1][k], saved.PinModes[1][k]);
    }
    EXPECT_EQ(std::memcmp(loaded.IdBits, saved.IdBits, sizeof saved.IdBits), 0);
    EXPECT_EQ(ctx->FuseMap, built);
  }
}

TEST_F(FileCommandsTest, OverwriteIsAskedAndNoKeepsFileAndChanged) {
  const Bytes old = Bytes(kDesignFileSize, 0);
  WriteBytes("chip.GDS", old);
  const Design before = ctx->design;

  TypeName("chip");
  Expect("File already exists, overwrite ?", Reply::No);
  Run(SaveDesign);
  EXPECT_EQ(ReadBytes("chip.GDS"), old);
  ExpectUnchanged(before, Filled(5));
  // The buttons are back.
  const Image after = Capture(platform.Graphics(), Area::WholeScreen);
  test::HeadlessRun reference;
  reference.Ctx().design = before;
  ClearMessageBar(reference.Ctx().view);
  DrawControlPanel(reference.Ctx().view);
  EXPECT_TRUE(SameImage(after, Capture(reference.Screen(), Area::WholeScreen)));

  TypeName("chip");
  Expect("File already exists, overwrite ?", Reply::Yes);
  Expect("File saved OK.", Reply::Ok);
  Run(SaveDesign);
  EXPECT_NE(ReadBytes("chip.GDS"), old);
  EXPECT_FALSE(ctx->design.Changed);
}

// A mended fault: Esc used to give the name ".GDS", and Save wrote a hidden
// file of that name and said "File saved OK.".
TEST_F(FileCommandsTest, EscOrAnEmptyNameCancelsSaveAndLoad) {
  WriteBytes(".GDS", Bytes(kDesignFileSize, 0));  // what the old name rule would have loaded
  const Design before = ctx->design;
  const struct {
    const char* what;
    void (*command)(AppContext&);
    InputBatch keys;
  } cases[] = {
      {"Esc in Save File", SaveDesign, Then(Keys("typed"), Key(27))},
      {"Enter alone in Save File", SaveDesign, Keys("\r")},
      {"Esc in Load File", LoadDesign, Then(Keys("A"), Key(27))},
      {"Enter alone in Load File", LoadDesign, Then(Keys("ab"), Then(Key(8), Then(Key(8), Keys("\r"))))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type(c.keys);
    Run(c.command);  // no dialog follows
    ExpectUnchanged(before, Filled(5));
    EXPECT_EQ(dir.Names(), std::set<std::string>{".GDS"});
    // The buttons are back, the message bar holds nothing else.
    test::HeadlessRun reference;
    reference.Ctx().design = before;
    BuildIcons(reference.Ctx().view);
    ClearScreen(reference.Ctx().view);
    ClearMessageBar(reference.Ctx().view);
    DrawControlPanel(reference.Ctx().view);
    EXPECT_TRUE(SameImage(Capture(platform.Graphics(), Area::MessageBar), Capture(reference.Screen(), Area::MessageBar)));
  }
  EXPECT_TRUE(platform.ConsoleErr().empty());
}

// A mended fault: a name typed with its extension used to get a second one.
TEST_F(FileCommandsTest, ANameTypedWithItsExtensionGetsNoSecondOne) {
  TypeName("design18.GDS");
  Expect("File saved OK.", Reply::Ok);
  Run(SaveDesign);
  TypeName("lower.gds");
  Expect("File saved OK.", Reply::Ok);
  Run(SaveDesign);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"design18.GDS", "lower.gds"}));

  ctx->design.Changed = true;
  TypeName("DESIGN18.gds");  // the one file in another letter case
  Expect("File loaded OK.", Reply::Ok, Area::WholeScreen, RedrawnAfterLoad);
  Run(LoadDesign);
  EXPECT_FALSE(ctx->design.Changed);
}

TEST_F(FileCommandsTest, FailuresChangeNothingAndStandardErrorSaysWhy) {
  WriteBytes("short.GDS", Bytes(100, 0));
  WriteBytes("twice.gds", Bytes(kDesignFileSize, 0));
  WriteBytes("TWICE.gds", Bytes(kDesignFileSize, 0));
  ASSERT_EQ(std::filesystem::create_directory("folder.GDS"), true);
  ASSERT_EQ(mkfifo("fifo.GDS", 0644), 0);
  const std::string here = dir.Path() + "/";
  const Design before = ctx->design;
  const struct {
    const char* what;
    void (*command)(AppContext&);
    const char* name;
    const char* notice;
    std::string reason;  // the line on standard error, if any
  } cases[] = {
      {"no such file", LoadDesign, "missing", "File not found.", ""},
      {"a folder of that name", LoadDesign, "folder", "File not found.", "load: " + here + "folder.GDS: is a directory"},
      {"a FIFO of that name", LoadDesign, "fifo", "File not found.", "load: " + here + "fifo.GDS: is a FIFO"},
      // A mended fault: this used to say "File not found.".
      {"two names differing in case", LoadDesign, "Twice", "Ambiguous name: TWICE.gds, twice.gds.", ""},
      {"a short file", LoadDesign, "short", "Invalid design file. Cannot load file.",
       "load: " + here + "short.GDS: not a design file (100 bytes; a design file has 386)"},
      {"a missing folder", SaveDesign, "nowhere/chip", "Invalid filename or path. Cannot save file.",
       "save: " + here + "nowhere/chip.GDS: No such file or directory"},
      {"a folder in the way", SaveDesign, "folder", "Invalid filename or path. Cannot save file.",
       "save: " + here + "folder.GDS: is a directory"},
      {"a FIFO in the way", SaveDesign, "fifo", "Invalid filename or path. Cannot save file.",
       "save: " + here + "fifo.GDS: is a FIFO"},
      // A mended fault: "/" used to save "/.GDS" at the root.
      {"a name whose last part is empty", SaveDesign, "/", "Invalid filename or path. Cannot save file.", ""},
      {"a folder's name", SaveDesign, "folder.GDS/", "Invalid filename or path. Cannot save file.", ""},
      {"load: a name whose last part is empty", LoadDesign, "/", "File not found.", ""},
      {"load: a folder's name", LoadDesign, "folder.GDS/", "File not found.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t lines = platform.ConsoleErr().size();
    TypeName(c.name);
    Expect(c.notice, Reply::Ok);
    Run(c.command);
    ExpectUnchanged(before, Filled(5));
    const std::vector<std::string> said(platform.ConsoleErr().begin() + static_cast<long>(lines),
                                        platform.ConsoleErr().end());
    EXPECT_EQ(said, c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reason});
  }
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"short.GDS", "twice.gds", "TWICE.gds", "folder.GDS", "fifo.GDS"}));
}

TEST_F(FileCommandsTest, AFileThatCannotBeReadSaysWhyOnStandardError) {
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  WriteBytes("locked.GDS", Bytes(kDesignFileSize, 0));
  ASSERT_EQ(chmod("locked.GDS", 0200), 0);
  const Design before = ctx->design;
  // Permission bits do not bind root: the command runs as an ordinary user.
  const std::optional<std::string> said = test::RunAsOrdinaryUser([&] {
    bool shown = false;
    TypeName("locked");
    platform.Queue(Then(Probe([&] { shown = test::MessageBarShows(ctx->view, "Error opening file.", 2); }),
                        test::ClickOk()));
    LoadDesign(*ctx);
    std::string lines = shown && platform.PendingBatches() == 0 ? "" : "no notice \"Error opening file.\"\n";
    for (const std::string& line : platform.ConsoleErr()) lines += line + "\n";
    return lines;
  });
  if (!said) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*said, "load: " + dir.Path() + "/locked.GDS: Permission denied\n");
  ExpectUnchanged(before, Filled(5));
}

TEST_F(FileCommandsTest, AnAmbiguousNameListsAsManyMatchesAsFitOnTheBar) {
  const std::vector<std::string> names = {"LongDesignNameNumber7.gds", "longdesignnamenumber7.GDS",
                                          "LONGDESIGNNAMENUMBER7.gds", "LongDesignNameNumber7.GdS"};
  for (const std::string& name : names) WriteBytes(name, Bytes(kDesignFileSize, 0));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // The longest list that fits, then the count of the others.
  std::string expected;
  for (size_t shown = sorted.size(); shown > 0 && expected.empty(); --shown) {
    std::string text = "Ambiguous name: ";
    for (size_t i = 0; i < shown; ++i) text += (i > 0 ? ", " : "") + sorted[i];
    if (shown < sorted.size()) text += " and " + std::to_string(sorted.size() - shown) + " more";
    text += '.';
    if (NoticeFits(ctx->view, text)) expected = text;
  }
  ASSERT_NE(expected.find(" more."), std::string::npos) << "the case must not fit whole: " << expected;
  TypeName("LongDesignNameNumber7");
  Expect(expected, Reply::Ok);
  Run(LoadDesign);
}

TEST_F(FileCommandsTest, AFailedWriteKeepsTheOldFileAndTheChanges) {
  const Bytes old = Bytes(kDesignFileSize, 1);
  WriteBytes("chip.GDS", old);
  const Design before = ctx->design;
  WriteCalls failing;
  failing.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  TypeName("chip");
  Expect("File already exists, overwrite ?", Reply::Yes);
  Expect("Error writing file. File not saved.", Reply::Ok);
  SaveDesign(*ctx, failing);
  EXPECT_EQ(platform.PendingBatches(), 0u);
  EXPECT_EQ(platform.ConsoleErr(),
            std::vector<std::string>{"save: " + dir.Path() + "/chip.GDS: No space left on device"});
  EXPECT_EQ(ReadBytes("chip.GDS"), old);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"chip.GDS"});
  ExpectUnchanged(before, Filled(5));
}

// A file with two names is written in place: under the file's lock, which
// another program may hold (the save and the load wait in the platform's
// waits, the window alive, then give up), and with a backup, which a
// killed save leaves and the next save or load names with its time.
TEST_F(FileCommandsTest, SavingOverAHardLinkedFileTakesTurnsAndALeftBackupIsNamed) {
  const Bytes old = Bytes(kDesignFileSize, 0);
  const Bytes kept = Bytes(kDesignFileSize, 1);
  WriteBytes("chip.GDS", old);
  ASSERT_EQ(link("chip.GDS", "twin.GDS"), 0);
  WriteBytes(".chip.GDS.old", kept);  // as a killed save leaves it
  const timespec killed_at[2] = {{1612325106, 0}, {1612325106, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ".chip.GDS.old", killed_at, 0), 0);
  const char* zone = std::getenv("TZ");
  const bool had_zone = zone != nullptr;
  const std::string old_zone = had_zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string left =
      "An interrupted save left the old design in " + dir.Path() + "/.chip.GDS.old (2021-02-03 04:05:06)";
  const Design before = ctx->design;
  const int holder = open("twin.GDS", O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (const bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "save" : "load");
    const uint64_t waited_from_us = platform.NowUs();
    TypeName("chip");
    if (saving) Expect("File already exists, overwrite ?", Reply::Yes);
    Expect(saving ? "Error writing file. File not saved." : "Error opening file.", Reply::Ok);
    if (saving) {
      Run(SaveDesign);
    } else {
      Run(LoadDesign);
    }
    EXPECT_GE(platform.NowUs() - waited_from_us, 3'000'000u) << "no bounded wait in the platform's time";
    // The backup is not named while a program holds the file: its write
    // may be under way.
    EXPECT_EQ(platform.ConsoleErr().back(),
              std::string(saving ? "save: " : "load: ") + dir.Path() + "/chip.GDS: in use by another program");
    EXPECT_EQ(ReadBytes("twin.GDS"), old);
    ExpectUnchanged(before, Filled(5));
  }
  const size_t refused = platform.ConsoleErr().size();
  close(holder);

  // Its turn come, both names get the design; the backup left stays as it
  // was, and the save's own backup went once the file was whole.
  TypeName("chip");
  Expect("File already exists, overwrite ?", Reply::Yes);
  Expect("File saved OK.", Reply::Ok);
  Run(SaveDesign);
  ASSERT_EQ(platform.ConsoleErr().size(), refused + 1);
  EXPECT_EQ(platform.ConsoleErr().back(), left);
  EXPECT_FALSE(ctx->design.Changed);
  EXPECT_NE(ReadBytes("chip.GDS"), old);
  EXPECT_EQ(ReadBytes("twin.GDS"), ReadBytes("chip.GDS"));
  EXPECT_EQ(ReadBytes(".chip.GDS.old"), kept);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"chip.GDS", "twin.GDS", ".chip.GDS.old"}));

  // A load names it too, and leaves it.
  TypeName("chip");
  Expect("File loaded OK.", Reply::Ok, Area::WholeScreen, RedrawnAfterLoad);
  Run(LoadDesign);
  ASSERT_EQ(platform.ConsoleErr().size(), refused + 2);
  EXPECT_EQ(platform.ConsoleErr().back(), left);
  EXPECT_EQ(ReadBytes(".chip.GDS.old"), kept);
  if (had_zone) {
    setenv("TZ", old_zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(FileCommandsTest, LoadFindsTheOneFileDifferingInLetterCase) {
  ASSERT_EQ(WriteDesignFile("Chip.gds", 14, test::ClearedImage()), SaveResult::Saved);
  TypeName("CHIP");
  Expect("File loaded OK.", Reply::Ok, Area::WholeScreen, RedrawnAfterLoad);
  Run(LoadDesign);
  EXPECT_EQ(ctx->design.DeviceType, 14);
  EXPECT_FALSE(ctx->design.Changed);
  EXPECT_EQ(ctx->design.PinModes[1][0], pmOpen);
  EXPECT_EQ(ctx->design.IdBits[0], 0);
}

}  // namespace
}  // namespace gds
