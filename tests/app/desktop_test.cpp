// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a desktop program: undo and redo, the keyboard shortcuts,
// the help screen, a design opened from the command line or dropped on the
// window, the window's title and file names in UTF-8. Whole sessions on the
// headless platform, with a simulated ispGDS18 on the cable and real files
// in a fresh current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/design_io.h"
#include "app/startup.h"
#include "cable/sim_cable.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "core/fusemap.h"
#include "core/jedec.h"
#include "pc/headless/headless_platform.h"
#include "support/clicks.h"
#include "support/screen_probe.h"
#include "support/temp_dir.h"

namespace gds::test {
namespace {

namespace fs = std::filesystem;

Image WholeScreen(const Canvas& canvas) { return canvas.GetImage(0, 0, kScreenWidth - 1, kScreenHeight - 1); }

bool SameImage(const Image& a, const Image& b) { return a.width == b.width && a.pixels == b.pixels; }

// What a probe saw while the main loop waited.
struct Seen {
  Image screen;
  DesignState state;
  std::string title;
};

// A run of the whole program in a fresh current directory, with an
// ispGDS18 on the simulated cable.
class Desktop {
 public:
  Desktop() : cable(platform, 18), ctx(std::make_unique<AppContext>(platform, cable)) {
    old_cwd_ = fs::current_path();
    fs::current_path(dir.Path());
  }
  ~Desktop() { fs::current_path(old_cwd_); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  void Run(std::vector<std::string> parameters = {}) {
    std::vector<const char*> argv{"gdsedit"};
    for (const auto& p : parameters) argv.push_back(p.c_str());
    try {
      exit_code = RunProgram(*ctx, ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const ScriptEnded&) {
      script_ended = true;
    }
  }

  void Queue(InputBatch batch) { platform.Queue(std::move(batch)); }
  // Records the screen, the design and the title at the next wait.
  void Look(std::vector<Seen>& into) {
    Queue(Probe([this, &into] {
      into.push_back({WholeScreen(platform.Graphics()), DesignState{ctx->design, ctx->design_file}, platform.Title()});
    }));
  }
  void ExpectBar(const std::string& text, int size) {
    Queue(Probe([this, text, size] {
      EXPECT_TRUE(MessageBarShows(ctx->view, text, size)) << "the message bar does not show \"" << text << "\"";
    }));
  }

  TempDir dir;
  HeadlessPlatform platform;
  SimCable cable;
  std::unique_ptr<AppContext> ctx;
  int exit_code = -1;
  bool script_ended = false;

 private:
  fs::path old_cwd_;
};

// Saves `design` as a design file named `name` in the current directory.
void WriteDesign(const std::string& name, const Design& design) {
  FuseImage fuse_map = BuildFuseMap(design);
  ASSERT_EQ(WriteDesignFile(name, design.DeviceType, fuse_map), SaveResult::Saved);
}

Design SomeDesign(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  design.Matrix[0][0] = 0;
  design.Matrix[2][3] = 0;
  design.PinModes[0][1] = pmVcc;
  design.PinModes[1][2] = pmWire;
  for (int b = 0; b < 8; ++b) design.IdBits[b] = ('Q' >> b) & 1;
  return design;
}

// --- undo and redo

// One user step: the input that makes it, all its dialogs answered.
struct Step {
  const char* what;
  InputBatch input;
};

InputBatch Joined(std::initializer_list<InputBatch> batches) {
  InputBatch all;
  for (const InputBatch& b : batches) all = Then(std::move(all), b);
  return all;
}

// Each step as a batch the program takes in one go would blur which wait
// answers what; so every step's batches are queued one by one.
struct Script {
  const char* what;
  std::vector<std::vector<InputBatch>> steps;
};

const std::vector<Script>& UndoScripts() {
  static const std::vector<Script> scripts = {
      {"pins and crossings", {{Click(50, 15)}, {Click(50, 15)}, {Click(90, 15)}, {Click(390, 355)}}},
      {"the ID", {{Click(50, 45)}, {ClickEditId(), Keys("AB12")}, {ClickEditId(), Keys("CD34")}}},
      {"Clear", {{Click(50, 15)}, {Click(90, 15)}, {ClickClear(), ClickYes()}, {Click(50, 45)}}},
      {"device changes", {{Click(90, 15)}, {ClickDevice(), ClickYes()}, {Click(50, 15)}, {ClickDevice(), ClickYes()}}},
      {"Load", {{Click(50, 15)}, {ClickLoadFile(), Keys("loaded\r"), ClickOk()}, {Click(50, 45)},
                {ClickLoadFile(), Keys("loaded\r"), ClickOk()}}},
      {"Read", {{Click(50, 15)}, {ClickRead(), ClickYes()}, {Click(50, 15)}, {ClickRead(), ClickYes()}}},
      {"a dropped file", {{Click(50, 15)}, {DropFileOnWindow("loaded.GDS"), ClickYes(), ClickOk()}}},
  };
  return scripts;
}

// Every step undone back to the start screen and redone to the end: each
// undo shows the screen, the design, the changed flag and the title exactly
// as they were before that step, each redo as they were after it.
TEST(UndoRedo, EveryKindOfChangeGoesBackAndForthScreenForScreen) {
  for (const Script& script : UndoScripts()) {
    SCOPED_TRACE(script.what);
    Desktop d;
    WriteDesign("loaded.GDS", SomeDesign(14));
    std::vector<Seen> done, undone, redone;
    d.Look(done);
    for (const auto& step : script.steps) {
      for (const InputBatch& batch : step) d.Queue(batch);
      d.Look(done);
    }
    const size_t steps = script.steps.size();
    for (size_t i = 0; i < steps; ++i) {
      d.Queue(CtrlKey('z'));
      d.Look(undone);
    }
    d.Queue(CtrlKey('z'));  // nothing left to undo
    d.Look(undone);
    for (size_t i = 0; i < steps; ++i) {
      d.Queue(i % 2 == 0 ? CtrlKey('y') : CtrlKey('z', true));
      d.Look(redone);
    }
    d.Queue(CtrlKey('y'));  // nothing left to redo
    d.Look(redone);
    d.Run();
    ASSERT_TRUE(d.script_ended);
    ASSERT_EQ(done.size(), steps + 1);
    ASSERT_EQ(undone.size(), steps + 1);
    ASSERT_EQ(redone.size(), steps + 1);
    for (size_t i = 0; i < steps + 1; ++i) {
      SCOPED_TRACE("undo " + std::to_string(i + 1));
      const Seen& expected = done[steps - std::min(i + 1, steps)];
      EXPECT_TRUE(SameImage(undone[i].screen, expected.screen));
      EXPECT_TRUE(SameState(undone[i].state, expected.state));
      EXPECT_EQ(undone[i].title, expected.title);
    }
    for (size_t i = 0; i < steps + 1; ++i) {
      SCOPED_TRACE("redo " + std::to_string(i + 1));
      const Seen& expected = done[std::min(i + 1, steps)];
      EXPECT_TRUE(SameImage(redone[i].screen, expected.screen));
      EXPECT_TRUE(SameState(redone[i].state, expected.state));
      EXPECT_EQ(redone[i].title, expected.title);
    }
  }
}

TEST(UndoRedo, TheLabelModeStaysAndANewChangeEndsTheRedo) {
  Desktop d;
  d.Queue(Click(50, 15));
  d.Queue(ClickPinLabel());  // how pins are shown, not a change
  d.Queue(Click(90, 15));
  d.Queue(CtrlKey('z'));
  d.Queue(CtrlKey('z'));
  d.Queue(Probe([&] {
    EXPECT_TRUE(d.ctx->design.LabelMode);
    EXPECT_EQ(d.ctx->design.PinModes[0][0], pmOpen);
    EXPECT_FALSE(d.ctx->design.Changed);
  }));
  d.Queue(Click(50, 45));  // a new change: the undone ones are gone
  d.Queue(CtrlKey('y'));
  d.Run();
  EXPECT_EQ(d.ctx->design.PinModes[0][0], pmOpen);
  EXPECT_EQ(d.ctx->design.PinModes[0][1], pmBuffer);
  EXPECT_EQ(d.ctx->design.Matrix[0][8], 1);
}

// After a save the states of that file are changed exactly when they
// differ from what it now holds; a save is no step of its own.
TEST(UndoRedo, AfterASaveOnlyTheSavedStateIsNotChanged) {
  Desktop d;
  std::vector<Seen> seen;
  d.Queue(Click(50, 15));
  d.Queue(ClickSaveFile());
  d.Queue(Keys("saved\r"));
  d.Queue(ClickOk());
  d.Look(seen);  // 0: saved
  d.Queue(Click(90, 15));
  d.Queue(CtrlKey('z'));
  d.Look(seen);  // 1: back to the saved state
  d.Queue(CtrlKey('z'));
  d.Look(seen);  // 2: before the first click: the start, no file
  d.Queue(CtrlKey('y'));
  d.Queue(CtrlKey('y'));
  d.Look(seen);  // 3: the click after the save
  d.Run();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].state.design.Changed);
  EXPECT_TRUE(SameImage(seen[1].screen, seen[0].screen));
  EXPECT_EQ(seen[1].title, "saved.GDS - Vantrel Editor/Prog.");
  EXPECT_FALSE(seen[2].state.design.Changed);
  EXPECT_EQ(seen[2].title, "Vantrel Editor/Prog.");
  EXPECT_TRUE(seen[3].state.design.Changed);
  EXPECT_EQ(seen[3].title, "saved.GDS * - Vantrel Editor/Prog.");
}

TEST(UndoHistory, SavedStatesOfTheSameFileTellTheirDifference) {
  Design start;
  ClearDesign(start);
  Design edited = start;
  edited.Matrix[1][1] = 0;
  edited.Changed = true;
  Design edited_again = edited;
  edited_again.Matrix[2][2] = 0;

  UndoHistory history;
  DesignState current{edited_again, "a.GDS"};
  history.Record({start, "a.GDS"}, {edited, "a.GDS"});
  history.Record({edited, "a.GDS"}, current);
  history.Record({start, "other.GDS"}, {start, "a.GDS"});  // a state of another file
  current.design.Changed = false;
  // The same as what is saved below, but marked changed when it was left.
  Design saved_copy = edited_again;
  saved_copy.Changed = true;
  history.Record({saved_copy, "a.GDS"}, current);
  history.MarkSaved(current);
  // Back through the four states: the copy equals the file now, the other
  // states of a.GDS do not, and the state of other.GDS keeps its flag.
  const bool expected_changed[] = {false, false, true, true};
  const char* expected_file[] = {"a.GDS", "other.GDS", "a.GDS", "a.GDS"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(history.Undo(current));
    EXPECT_EQ(current.design.Changed, expected_changed[i]);
    EXPECT_EQ(current.file, expected_file[i]);
  }
  EXPECT_FALSE(history.Undo(current));
  EXPECT_EQ(history.RedoCount(), 4u);
}

// --- shortcuts

struct ShortcutCase {
  const char* what;
  InputBatch key;
  layout::Button button;
  InputBatch answer;  // closes what the command opened
};

// Each key shows, at its first wait, exactly the screen its button shows,
// and leaves the same design.
TEST(Shortcuts, EachKeyRunsItsButtonsCommand) {
  const ShortcutCase cases[] = {
      {"Read", CtrlKey('r'), layout::Button::Read, ClickNo()},
      {"Program", CtrlKey('p'), layout::Button::Program, ClickOk()},  // an ispGDS18 on the cable
      {"Verify", CtrlKey('e'), layout::Button::Verify, ClickOk()},
      {"Clear", CtrlKey('n'), layout::Button::Clear, ClickYes()},
      {"Edit ID", CtrlKey('i'), layout::Button::EditId, Keys("WXYZ")},
      {"Load File", CtrlKey('o'), layout::Button::LoadFile, Then(Keys("nosuch\r"), ClickOk())},
      {"Save File", CtrlKey('s'), layout::Button::SaveFile, Then(Keys("kept\r"), ClickOk())},
      {"Pin/Label", CtrlKey('l'), layout::Button::PinLabel, {}},
      {"Device", CtrlKey('d'), layout::Button::Device, ClickYes()},
      {"Quit", CtrlKey('q'), layout::Button::Quit, ClickNo()},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Seen> by_key, by_click;
    for (const bool key : {true, false}) {
      Desktop d;
      std::vector<Seen>& seen = key ? by_key : by_click;
      d.Queue(Click(50, 15));  // a change, for the questions that depend on it
      d.Queue(key ? c.key : ClickOn(c.button));
      d.Look(seen);
      d.Queue(c.answer);
      d.Look(seen);
      d.Run();
      ASSERT_TRUE(d.script_ended);
    }
    ASSERT_EQ(by_key.size(), 2u);
    ASSERT_EQ(by_click.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(SameImage(by_key[i].screen, by_click[i].screen)) << "at wait " << i;
      EXPECT_TRUE(SameState(by_key[i].state, by_click[i].state)) << "at wait " << i;
    }
  }
}

// The main screen throws every other key away, with or without
// modifiers; plain Z is not Ctrl+Z, and Space, Enter and Esc do nothing
// while no focus is shown. (Tab, Shift+Tab and the arrows show the
// keyboard's focus: keyboard_test.cpp.)
TEST(Shortcuts, EveryOtherKeyOnTheMainScreenDoesNothing) {
  Desktop d;
  std::vector<Seen> seen;
  d.Queue(Click(50, 15));
  d.Look(seen);
  d.Queue(Keys("zZyq \r\x1b"));
  d.Queue({KeyEvent(InputEvent::Kind::Key, 26), KeyEvent(InputEvent::Kind::Key, 13, key_mod::kShift)});
  d.Queue(CtrlKey('a'));
  d.Queue(CtrlKey('x', true));
  d.Queue({KeyEvent(InputEvent::Kind::Key, 26, key_mod::kCtrl | key_mod::kAlt)});
  d.Queue(ExtendedKey(scan::kF1 + 1));
  d.Queue({KeyEvent(InputEvent::Kind::ExtendedKey, scan::kF1, key_mod::kCtrl)});
  d.Queue(Keys(std::string("\0;", 2)));  // 0 and 59 typed, not the F1 key
  d.Look(seen);
  d.Run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(SameImage(seen[0].screen, seen[1].screen));
  EXPECT_TRUE(SameState(seen[0].state, seen[1].state));
}

// Keys typed while a dialog is open are the dialog's: Ctrl+Z in the ID
// entry is an ID character, in the file-name prompt nothing, and with a
// notice's OK it is thrown away with the notice.
TEST(Shortcuts, KeysTypedInADialogBelongToTheDialog) {
  Desktop d;
  d.Queue(Click(50, 15));
  d.Queue(ClickEditId());
  d.Queue(Joined({CtrlKey('z'), CtrlKey('z'), CtrlKey('y'), CtrlKey('q')}));
  d.Queue(ClickLoadFile());
  d.Queue(Joined({CtrlKey('z'), Keys("nosuch\r")}));
  d.ExpectBar("File not found.", 2);
  d.Queue(Then(CtrlKey('z'), ClickOk()));
  d.Run();
  ASSERT_TRUE(d.script_ended);
  const Design& design = d.ctx->design;
  EXPECT_EQ(design.PinModes[0][0], pmBuffer) << "nothing was undone";
  const char id[] = {26, 26, 25, 17};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(PackBits(&design.IdBits[8 * k]), id[k]) << k;
}

// --- help

TEST(Help, F1AndAnyKeyOrClickGiveBackTheScreenUntouched) {
  const InputBatch ends[] = {Keys("x"), CtrlKey('z'), ExtendedKey(scan::kF1), Click(50, 15)};
  for (const InputBatch& end : ends) {
    Desktop d;
    std::vector<Seen> seen;
    d.Queue(Click(90, 15));
    d.Look(seen);
    d.Queue(ExtendedKey(scan::kF1));
    d.Look(seen);
    d.Queue(end);
    d.Look(seen);
    d.Run();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(SameImage(seen[1].screen, seen[0].screen)) << "the help is shown";
    EXPECT_TRUE(SameImage(seen[2].screen, seen[0].screen));
    EXPECT_TRUE(SameState(seen[2].state, seen[0].state)) << "what ends the help does nothing else";
  }
}

TEST(Help, TheCloseButtonEndsItAndAsksTheQuitQuestion) {
  Desktop d;
  d.Queue(ExtendedKey(scan::kF1));
  d.Queue(CloseWindow());
  d.ExpectBar("QUIT Program ?", 3);
  d.Queue(ClickYes());
  d.Run();
  EXPECT_EQ(d.exit_code, 0);
}

// --- opening a design: the command line and drops

TEST(CommandLine, TheMonochromeOptionAndADesignFileInEitherOrder) {
  struct Case {
    std::vector<const char*> parameters;
    bool monochrome;
    const char* design;  // null: none
  };
  const Case cases[] = {
      {{}, false, nullptr},
      {{"M"}, true, nullptr},
      {{"m"}, true, nullptr},
      {{"design18.GDS"}, false, "design18.GDS"},
      {{"M", "design18.GDS"}, true, "design18.GDS"},
      {{"design18.GDS", "m"}, true, "design18.GDS"},
      {{"/home/u/\xC3\xA9t\xC3\xA9.gds"}, false, "/home/u/\xC3\xA9t\xC3\xA9.gds"},
      {{"a.GDS", "b.GDS"}, false, "a.GDS"},  // one design at a time
      {{"", "b.GDS"}, false, "b.GDS"},
      {{"MM"}, false, "MM"},
      {{"--", "-M"}, false, "-M"},  // after --, a name; before it, an option
      {{"--", "M"}, false, "M"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"gdsedit"};
    argv.insert(argv.end(), c.parameters.begin(), c.parameters.end());
    std::string shown;
    for (const char* p : c.parameters) shown += std::string("'") + p + "' ";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.monochrome, c.monochrome);
    EXPECT_EQ(line.design_file.value_or("(none)"), c.design != nullptr ? c.design : "(none)");
  }
}

TEST(CommandLine, HelpVersionAndAnUnknownOptionComeBeforeAnyWindow) {
  struct Case {
    std::vector<const char*> parameters;
    EditorAction action;
    const char* error;
  };
  const Case cases[] = {
      {{"--help"}, EditorAction::Help, ""},
      {{"m", "-h"}, EditorAction::Help, ""},
      {{"-V"}, EditorAction::Version, ""},
      {{"--version", "--help"}, EditorAction::Version, ""},
      {{"-M"}, EditorAction::BadUsage, "gdsedit: unknown option -M; see gdsedit --help"},
      {{"d.GDS", "--frob"}, EditorAction::BadUsage, "gdsedit: unknown option --frob; see gdsedit --help"},
      {{"--", "--help"}, EditorAction::Run, ""},
      {{"-"}, EditorAction::Run, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"gdsedit"};
    argv.insert(argv.end(), c.parameters.begin(), c.parameters.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, c.action) << c.parameters.back();
    EXPECT_EQ(line.error, c.error);
  }
}

// `gdsedit FILE` shows, notice for notice and screen for screen, what Load
// File with the same name typed shows.
TEST(OpenAtStart, IsLoadFileWithTheSameName) {
  struct Case {
    const char* argument;
    const char* typed;  // the same file through the prompt
    const char* notice;
  };
  const Case cases[] = {
      {"design.GDS", "design", "File loaded OK."},
      {"design", "design", "File loaded OK."},
      {"DESIGN.gds", "DESIGN", "File loaded OK."},  // found whatever the letter case
      {"short.GDS", "short", "Invalid design file. Cannot load file."},
      {"nosuch.GDS", "nosuch", "File not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::vector<Seen> by_argument, by_hand;
    for (const bool argument : {true, false}) {
      Desktop d;
      WriteDesign("design.GDS", SomeDesign(14));
      test::WriteBytes("short.GDS", {0, 1, 0});
      std::vector<Seen>& seen = argument ? by_argument : by_hand;
      if (!argument) {
        d.Queue(ClickLoadFile());
        d.Queue(Keys(std::string(c.typed) + "\r"));
      }
      d.ExpectBar(c.notice, 2);
      d.Queue(ClickOk());
      d.Look(seen);
      d.Run(argument ? std::vector<std::string>{c.argument} : std::vector<std::string>{});
      ASSERT_TRUE(d.script_ended);
    }
    ASSERT_EQ(by_argument.size(), 1u);
    ASSERT_EQ(by_hand.size(), 1u);
    EXPECT_TRUE(SameImage(by_argument[0].screen, by_hand[0].screen));
    EXPECT_TRUE(SameState(by_argument[0].state, by_hand[0].state));
    EXPECT_EQ(by_argument[0].title, by_hand[0].title);
  }
}

TEST(OpenAtStart, InMonochromeWithTheOptionOnEitherSide) {
  for (const auto& parameters : {std::vector<std::string>{"M", "design.GDS"}, {"design.GDS", "M"}}) {
    Desktop d;
    WriteDesign("design.GDS", SomeDesign(14));
    d.Queue(ClickOk());
    d.Queue(Probe([&] {
      EXPECT_EQ(d.ctx->design.DeviceType, 14);
      EXPECT_EQ(d.ctx->scheme.TextColour, kMonochromeScheme.TextColour);
      EXPECT_EQ(d.platform.Title(), "design.GDS - Vantrel Editor/Prog.");
    }));
    d.Run(parameters);
    ASSERT_TRUE(d.script_ended);
  }
}

// A drop loads as Load File does, but asks first when there are unsaved
// changes; anything but a design file is refused.
TEST(Drops, LoadADesignFileAskingFirstOverUnsavedChanges) {
  struct Answer {
    const char* shows;
    int size;
    InputBatch click;
  };
  const char* kQuestion = "Data has been changed. Load file anyway ?";
  struct Case {
    const char* what;
    bool changed;
    const char* path;
    std::vector<Answer> answers;
    bool loads;
  };
  const Case cases[] = {
      {"unchanged", false, "design.GDS", {{"File loaded OK.", 2, ClickOk()}}, true},
      {"changed, YES", true, "design.GDS", {{kQuestion, 3, ClickYes()}, {"File loaded OK.", 2, ClickOk()}}, true},
      {"changed, NO", true, "design.GDS", {{kQuestion, 3, ClickNo()}}, false},
      {"any letter case", false, "design.gds", {{"File loaded OK.", 2, ClickOk()}}, true},
      {"not a design file", true, "notes.odt", {{"Not a .GDS design file. Cannot load file.", 2, ClickOk()}}, false},
      {"a picture, which is written only", true, "screen.png",
       {{"Not a .GDS design file. Cannot load file.", 2, ClickOk()}}, false},
      {"gone", true, "gone.GDS", {{kQuestion, 3, ClickYes()}, {"File not found.", 2, ClickOk()}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop d;
    WriteDesign("design.GDS", SomeDesign(14));
    test::WriteText("notes.odt", "not a design");
    test::WriteText("screen.png", "not a design either");
    if (c.changed) d.Queue(Click(50, 15));
    d.Queue(DropFileOnWindow((fs::current_path() / c.path).string()));
    for (const Answer& answer : c.answers) {
      d.ExpectBar(answer.shows, answer.size);
      d.Queue(answer.click);
    }
    d.Run();
    ASSERT_TRUE(d.script_ended);
    EXPECT_EQ(d.platform.PendingBatches(), 0u);
    EXPECT_EQ(d.ctx->design.DeviceType, c.loads ? 14 : 22);
    EXPECT_EQ(d.ctx->design.Changed, c.changed && !c.loads);
  }
}

// A text form and a JEDEC fuse file open by argument or drop as the design
// file of the same design does; one the reader refuses is an invalid
// design file, the reader's line on standard error, and what a file holds
// that the design cannot is said there too. Load File's prompt still adds
// .GDS.
TEST(OtherFormats, OpenByArgumentOrDropAsTheDesignFileOfTheirDesign) {
  const Design design = SomeDesign(14);
  const FuseImage fuse_map = BuildFuseMap(design);
  const std::string jedec = EncodeJedec(14, fuse_map);
  // Edited by hand, with the transmission checksum then "not computed".
  const auto edited = [&jedec](const std::string& from, const std::string& to) {
    std::string text = jedec;
    text.replace(text.find(from), from.size(), to);
    return text.substr(0, text.size() - 5) + "0000\n";
  };
  FuseImage template_cell_0 = fuse_map;
  template_cell_0[0][0] = 0;
  DesignFileBytes odd = EncodeDesign(design);
  odd[2] = 0;  // the same template cell in a design file
  const std::string kOk = "File loaded OK.";
  const std::string kInvalid = "Invalid design file. Cannot load file.";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<InputBatch> input;  // a drop or the prompt, after start-up
    std::string notice;
    std::string file;    // the design's file after it; "" for none
    std::string reason;  // on standard error after "load: <absolute path>"
  };
  const Case cases[] = {
      {"by argument", {"design.jed"}, {}, kOk, "design.jed", ""},
      {"dropped, any letter case", {}, {DropFileOnWindow("design.JED")}, kOk, "design.jed", ""},
      {"with test vectors", {"vectors.jed"}, {}, kOk, "vectors.jed", ": ignored fields: V (2 fields from line 5)"},
      {"without a device note", {"nodevice.jed"}, {}, kInvalid, "",
       ": N DEVICE: no note names the chip (ispGDS22, ispGDS18, ispGDS14), and no device was given"},
      {"a fuse no design holds", {"template.jed"}, {}, kOk, "template.jed",
       ": 1 fuse that the design cannot hold (the first: fuse 0, row 0, cell 0, a template cell)"},
      {"a design file byte no design holds", {"odd.GDS"}, {}, kOk, "odd.GDS",
       ": 1 byte that the design cannot hold (the first at offset 2: row 0, cell 0)"},
      {"no such file", {"nosuch.jed"}, {}, "File not found.", "", ""},
      {"typed in the prompt", {}, {ClickLoadFile(), Keys("design.jed\r")}, "File not found.", "", ""},
      {"a text form by argument", {"design.txt"}, {}, kOk, "design.txt", ""},
      {"a text form dropped", {}, {DropFileOnWindow("design.TXT")}, kOk, "design.txt", ""},
      {"a text form with a bad line", {"bad.txt"}, {}, kInvalid, "",
       ":2: expected a pin mode (open, buffer, inverter, vcc, gnd, wire), got \"sideways\""},
  };
  std::vector<Seen> of_gds;
  {
    Desktop d;
    WriteDesign("design.GDS", design);
    d.Queue(ClickOk());
    d.Look(of_gds);
    d.Run({"design.GDS"});
    ASSERT_EQ(of_gds.size(), 1u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop d;
    test::WriteText("design.jed", jedec);
    test::WriteText("vectors.jed", edited("QF384*\n", "QF384*\nV0001 0101*\nV0002 1010*\n"));
    test::WriteText("nodevice.jed", edited("N DEVICE ispGDS14*\n", ""));
    test::WriteText("template.jed", EncodeJedec(14, template_cell_0));
    test::WriteBytes("odd.GDS", std::vector<uint8_t>(odd.begin(), odd.end()));
    test::WriteText("design.txt", FormatDesignText(design));
    test::WriteText("bad.txt", "device ispGDS14\npin A0 sideways\n");
    for (const InputBatch& batch : c.input) d.Queue(batch);
    d.ExpectBar(c.notice, 2);
    d.Queue(ClickOk());
    std::vector<Seen> seen;
    d.Look(seen);
    d.Run(c.arguments);
    ASSERT_TRUE(d.script_ended);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state.file, c.file);
    if (c.notice == kOk) {
      EXPECT_TRUE(SameImage(seen[0].screen, of_gds[0].screen));
      EXPECT_TRUE(SameState(seen[0].state, DesignState{of_gds[0].state.design, c.file}));
      EXPECT_EQ(seen[0].title, c.file + " - Vantrel Editor/Prog.");
    } else {
      EXPECT_EQ(d.ctx->design.DeviceType, 22);
    }
    const std::vector<std::string> expected_err =
        c.reason.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{"load: " + (fs::current_path() / c.arguments[0]).string() + c.reason};
    EXPECT_EQ(d.platform.ConsoleErr(), expected_err);
  }
}

// --- names

TEST(WindowTitle, NameAndStarBeforeTheProgramsTitle) {
  EXPECT_EQ(WindowTitle("", false), "Vantrel Editor/Prog.");
  EXPECT_EQ(WindowTitle("", true), "* - Vantrel Editor/Prog.");
  EXPECT_EQ(WindowTitle("design18.GDS", false), "design18.GDS - Vantrel Editor/Prog.");
  EXPECT_EQ(WindowTitle("/home/u/designs/design18.GDS", true), "design18.GDS * - Vantrel Editor/Prog.");
  EXPECT_EQ(WindowTitle("\xC3\xA9t\xC3\xA9.GDS", true), "\xC3\xA9t\xC3\xA9.GDS * - Vantrel Editor/Prog.");
}

// The name as the messages show it: control characters and bytes of no
// UTF-8 character escaped, everything else as it is.
TEST(WindowTitle, ShowsTheNameAsTheMessagesDo) {
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"/x/\xFF\xE9.GDS", "\\xff\\xe9.GDS"},
      {"a\x1b[31mred.GDS", "a\\x1b[31mred.GDS"},
      {"tab\there\x7f.GDS", "tab\\x09here\\x7f.GDS"},
      {"line\nbreak.GDS", "line\\x0abreak.GDS"},
      {"c1\xC2\x9B.GDS", "c1\\x9b.GDS"},
      {"\xE2\x82\xAC \xC3\xA9.GDS", "\xE2\x82\xAC \xC3\xA9.GDS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowTitle(c.file, false), std::string(c.shown) + " - Vantrel Editor/Prog.") << c.shown;
  }
}

// A mended fault: after loading a file whose name is not UTF-8, the title
// went on naming the file before.
TEST(WindowTitle, NamesTheLoadedFileWhateverItsBytes) {
  Desktop d;
  WriteDesign("first.GDS", SomeDesign(18));
  WriteDesign("\xFF.GDS", SomeDesign(14));
  d.Queue(ClickOk());
  d.Queue(Probe([&] { EXPECT_EQ(d.platform.Title(), "first.GDS - Vantrel Editor/Prog."); }));
  d.Queue(DropFileOnWindow((fs::current_path() / "\xFF.GDS").string()));
  d.ExpectBar("File loaded OK.", 2);
  d.Queue(ClickOk());
  d.Queue(Probe([&] {
    EXPECT_EQ(d.ctx->design.DeviceType, 14);
    EXPECT_EQ(d.platform.Title(), "\\xff.GDS - Vantrel Editor/Prog.");
  }));
  d.Run({"first.GDS"});
  ASSERT_TRUE(d.script_ended);
}

// A typed letter of Latin-1 is one byte in the prompt and two in the file
// name; loading it shows the name as typed.
TEST(FileNames, TypedLettersBecomeUtf8Names) {
  Desktop d;
  d.Queue(Click(50, 15));
  d.Queue(ClickSaveFile());
  d.Queue(Keys("d\xE9sign\xFC\r"));
  d.ExpectBar("File saved OK.", 2);
  d.Queue(ClickOk());
  d.Queue(Probe([&] {
    EXPECT_TRUE(fs::exists("d\xC3\xA9sign\xC3\xBC.GDS"));
    EXPECT_FALSE(fs::exists("d\xE9sign\xFC.GDS"));
    EXPECT_EQ(d.platform.Title(), "d\xC3\xA9sign\xC3\xBC.GDS - Vantrel Editor/Prog.");
  }));
  d.Queue(ClickLoadFile());
  d.Queue(Keys("D\xE9SIGN\xFC\r"));
  d.ExpectBar("File loaded OK.", 2);
  d.Queue(ClickOk());
  d.Run();
  ASSERT_TRUE(d.script_ended);
  EXPECT_EQ(d.ctx->design_file, "d\xC3\xA9sign\xC3\xBC.GDS");
}

}  // namespace
}  // namespace gds::test
