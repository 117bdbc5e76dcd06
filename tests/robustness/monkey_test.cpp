// SPDX-License-Identifier: GPL-3.0-or-later
// A monkey on the whole program: thousands of random clicks, moves and keys,
// biased toward the places that do something, across the ten buttons, the
// dialogs, the file-name prompt and the ID entry, with a simulated chip on
// the cable and the file commands working in a scratch folder.
//
// The script is built as the program runs: every batch of random input is
// followed by a probe, which runs at the program's next wait. The probe
// tells from the screen which wait it is, checks what must hold there, and
// queues the next batch for that wait. What is checked:
// - the design stays valid: DeviceType 14, 18 or 22, every pin mode 0..5;
// - the pointer is visible in the main loop and in every notice and
//   question, and hidden (one level) only in the file-name prompt and the
//   ID entry;
// - the program ends only right after YES to the Quit question, and then
//   always;
// - each answer has its effect: NO and clicks beside the buttons change
//   nothing, keys in the main loop (no shortcut among them) change
//   nothing, YES clears, changes the size, reads or programs (a program on
//   a plugged cable verifies); a saved file holds the design, a loaded one
//   becomes it;
// - file names are typed without '/', and nothing outside the work folder
//   is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/design_io.h"
#include "app/formats.h"
#include "core/design_file.h"
#include "os/files.h"
#include "os/text.h"
#include "core/fusemap.h"
#include "pc/headless/headless_platform.h"
#include "cable/sim_cable.h"
#include "sandbox.h"
#include "screen_state.h"
#include "support/design_compare.h"
#include "support/screen_probe.h"

namespace gds::test {
namespace {

enum Command { kRead, kProgram, kVerify, kClear, kEditId, kLoadFile, kSaveFile, kPinLabel, kDevice, kQuit, kCommands };
constexpr const char* kCommandNames[kCommands] = {"Read",      "Program",   "Verify",    "Clear",  "Edit ID",
                                                  "Load File", "Save File", "Pin/Label", "Device", "Quit"};

// The command the main loop starts for a press noticed at (x, y), or -1:
// the hit windows of the two button rows, every bound exclusive.
int CommandAt(int x, int y) {
  int column = -1;
  if (x < 120) {
    column = 0;
  } else if (x > 125 && x < 245) {
    column = 1;
  } else if (x > 250 && x < 370) {
    column = 2;
  } else if (x > 375 && x < 495) {
    column = 3;
  } else if (x > 500) {
    column = 4;
  }
  if (column < 0) return -1;
  if (y > 400 && y < 435) return column;
  if (y > 445) return 5 + column;
  return -1;
}

// Where start-up confines the pointer.
constexpr int kMaxX = 630;
constexpr int kMaxY = 465;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint8_t kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
constexpr size_t kMaxNameLength = 25;

struct MonkeyConfig {
  const char* name;
  uint32_t seed;
  int chip_type;          // on the simulated cable: 22, 18, 14, or 0 for none
  uint64_t unplug_at_us;  // the cable comes out at this time of each run
  bool monochrome;
  const char* tmpfs_options;  // the work folder on a small file system of its own; null: none
  int actions;
};

bool SameDesign(const Design& a, const Design& b) {
  auto same = [](const auto& x, const auto& y) { return std::equal(std::begin(x), std::end(x), std::begin(y)); };
  bool matrix = true;
  for (int r = 0; r < kMaxPins; ++r) matrix = matrix && same(a.Matrix[r], b.Matrix[r]);
  return a.DeviceType == b.DeviceType && a.LabelMode == b.LabelMode && a.Changed == b.Changed && matrix &&
         same(a.PinModes[0], b.PinModes[0]) && same(a.PinModes[1], b.PinModes[1]) && same(a.IdBits, b.IdBits);
}

bool IsCleared(const Design& d) {
  for (const auto& row : d.Matrix) {
    for (const uint8_t cell : row) {
      if (cell != 1) return false;
    }
  }
  for (const auto& side : d.PinModes) {
    for (const uint8_t mode : side) {
      if (mode != pmOpen) return false;
    }
  }
  for (const uint8_t bit : d.IdBits) {
    if (bit != 0) return false;
  }
  return !d.Changed;
}

// The design a design file holds, as Load File makes it; false when the
// file cannot be read as one.
bool DesignInFile(const std::string& path, Design& design) {
  const FileLoad loaded = LoadFile(path, DesignFileFormat(), {.shown = path});
  if (!loaded.ok()) return false;
  design.DeviceType = loaded.contents.design.DeviceType;
  UnpackFuseMap(design, loaded.contents.image);
  return true;
}

void WriteDesign(const std::filesystem::path& path, int16_t device_type, void (*edit)(Design&)) {
  Design design;
  design.DeviceType = device_type;
  ClearDesign(design);
  edit(design);
  FuseImage fuse_map = BuildFuseMap(design);
  ASSERT_EQ(WriteDesignFile(path.string(), device_type, fuse_map), SaveResult::Saved) << path;
}

// What Load File can meet in the work folder: two designs, a short file, a
// folder, a FIFO and a link, all with names the monkey types; and one design
// beside the work folder, which must never be touched.
void SeedFolders(const Sandbox& box) {
  WriteDesign(box.Work() / "A.GDS", 22, [](Design& d) {
    d.Matrix[0][0] = 0;
    d.Matrix[10][3] = 0;
    d.PinModes[0][1] = pmGnd;
    d.IdBits[0] = 1;
  });
  WriteDesign(box.Work() / "B.GDS", 18, [](Design& d) {
    d.Matrix[4][8] = 0;
    d.PinModes[1][8] = pmWire;
  });
  WriteDesign(box.Base() / "outside.GDS", 14, [](Design& d) { d.PinModes[0][0] = pmVcc; });
  std::ofstream(box.Work() / "SHORT.GDS", std::ios::binary) << std::string(100, '\1');
  std::filesystem::create_directory(box.Work() / "DIR.GDS");
  ASSERT_EQ(mkfifo((box.Work() / "FIFO.GDS").c_str(), 0644), 0);
  std::filesystem::create_symlink("A.GDS", box.Work() / "LINK.GDS");
  // Unreadable but for root, who reads it anyway.
  WriteDesign(box.Work() / "LOCKED.GDS", 22, [](Design&) {});
  std::filesystem::permissions(box.Work() / "LOCKED.GDS", std::filesystem::perms::none);
}

// A name that ends in ".GDS" in any letter case: such a typed name is taken
// as it is, any other gets ".GDS".
bool EndsInDesignExtension(const std::string& name) {
  if (name.size() <= 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ending == ".GDS";
}

std::string FileNameFor(const std::string& typed) { return EndsInDesignExtension(typed) ? typed : typed + ".GDS"; }

// After the run: every entry is one of the seeds, or a design file the
// program saved (386 bytes, a name ending in ".GDS"); no temporary files.
std::vector<std::string> StrayEntries(const Sandbox& box) {
  std::vector<std::string> stray;
  for (const auto& entry : std::filesystem::directory_iterator(box.Work())) {
    const std::string name = entry.path().filename().string();
    struct stat info{};
    lstat(entry.path().c_str(), &info);
    const bool design_name = EndsInDesignExtension(name);
    bool ok = false;
    if (name == "DIR.GDS") ok = S_ISDIR(info.st_mode);
    else if (name == "FIFO.GDS") ok = S_ISFIFO(info.st_mode);
    else if (name == "LINK.GDS") ok = S_ISLNK(info.st_mode);
    else if (name == "LOCKED.GDS") ok = S_ISREG(info.st_mode) && info.st_size == kDesignFileSize;
    else if (name == "SHORT.GDS") ok = S_ISREG(info.st_mode) && (info.st_size == 100 || info.st_size == kDesignFileSize);
    else ok = design_name && S_ISREG(info.st_mode) && info.st_size == kDesignFileSize;
    if (!ok) stray.push_back(name);
  }
  return stray;
}

// One batch of input and what it amounts to.
struct Action {
  InputBatch batch;
  bool left_press = false;
  bool close = false;
  int x = 0, y = 0;  // the pointer when the batch is done
  std::vector<uint8_t> codes;  // key codes in the order the program reads them
};

class Monkey {
 public:
  Monkey(const MonkeyConfig& config, std::filesystem::path png_dir)
      : config_(config),
        scheme_(config.monochrome ? kMonochromeScheme : kColourScheme),
        reader_(scheme_),
        rng_(config.seed),
        png_dir_(std::move(png_dir)) {}

  void Run() {
    while (actions_ < config_.actions && !failed_) RunProgramOnce();
  }

  void Report(std::ostream& out) const {
    out << "monkey " << config_.name << ": seed 0x" << std::hex << config_.seed << std::dec << ", chip "
        << config_.chip_type << ", " << actions_ << " actions, " << probes_ << " probes, " << runs_ << " runs, "
        << quits_ << " ended by Quit\n  commands:";
    for (int c = 0; c < kCommands; ++c) out << " " << kCommandNames[c] << " " << commands_[c] << ",";
    out << "\n  pin clicks " << pin_clicks_ << ", crossing clicks " << cell_clicks_ << ", keys " << keys_ << "\n";
    out << "  waits:";
    for (const auto& [name, count] : waits_) out << " " << name << " " << count << ",";
    out << "\n  dialogs:\n";
    for (const auto& [text, count] : dialogs_) out << "    " << count << "  " << text << "\n";
  }

  int CommandCount(int command) const { return commands_[command]; }
  bool Failed() const { return failed_; }

 private:
  struct Program {
    explicit Program(int chip_type) : cable(platform, chip_type), ctx(std::make_unique<AppContext>(platform, cable)) {}
    HeadlessPlatform platform;
    SimCable cable;
    std::unique_ptr<AppContext> ctx;
  };

  // What the last batch must have done, checked at the next probe.
  enum class Expect : uint8_t { Nothing, Unchanged, Cleared, SizeCycled, ReadChip, ProgramVerified, Exit };

  void RunProgramOnce() {
    program_ = std::make_unique<Program>(config_.chip_type);
    if (config_.unplug_at_us != kNever) program_->cable.UnplugAt(config_.unplug_at_us);
    expect_ = Expect::Nothing;
    last_ = ScreenState{};
    program_->platform.Queue(Probe([this] { OnProbe(); }));
    std::vector<const char*> argv{"gdsedit"};
    if (config_.monochrome) argv.push_back("M");
    ++runs_;
    int exit_code = -1;
    bool script_ended = false;
    try {
      exit_code = RunProgram(*program_->ctx, ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const ScriptEnded&) {
      script_ended = true;
    }
    if (failed_) return;
    if (!script_ended) {
      ++quits_;
      if (expect_ != Expect::Exit) return Fail("the program ended without YES to the Quit question");
      if (exit_code != 0) return Fail("a confirmed Quit ended with exit code " + std::to_string(exit_code));
      const auto& out = program_->platform.ConsoleOut();
      if (out.empty() || out.back() != "Normal program termination.") return Fail("no termination message");
      if (program_->platform.GraphicsOpen()) return Fail("graphics still open after Quit");
    } else if (expect_ == Expect::Exit) {
      return Fail("YES to the Quit question, but the program went on");
    }
    CheckDesign();
  }

  void Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    const std::string png = (png_dir_ / ("monkey-" + std::string(config_.name) + ".png")).string();
    if (program_) WritePng(png, program_->platform.Graphics());
    ADD_FAILURE() << "monkey " << config_.name << " (seed 0x" << std::hex << config_.seed << std::dec << "), action "
                  << actions_ << ", in the " << WaitName(last_.wait) << (last_.text ? " \"" + *last_.text + "\"" : "")
                  << ": " << what << "; screen saved as " << png;
  }

  // --- checks at every probe

  void CheckDesign() {
    const Design& d = program_->ctx->design;
    if (d.DeviceType != 14 && d.DeviceType != 18 && d.DeviceType != 22) {
      return Fail("DeviceType " + std::to_string(d.DeviceType));
    }
    for (const auto& side : d.PinModes) {
      for (const uint8_t mode : side) {
        if (mode > pmWire) return Fail("pin mode " + std::to_string(mode));
      }
    }
  }

  void CheckPointer(const ScreenState& state) {
    const int level = program_->platform.Mouse().VisibilityLevel();
    const bool typing = state.wait == Wait::LineEditor || state.wait == Wait::IdEntry;
    const int expected = typing ? -1 : 0;
    if (level != expected) {
      Fail("pointer visibility level " + std::to_string(level) + ", expected " + std::to_string(expected));
    }
  }

  bool Plugged() const { return program_->platform.NowUs() < config_.unplug_at_us; }

  void CheckExpectation(const ScreenState& state) {
    const Design& d = program_->ctx->design;
    switch (expect_) {
      case Expect::Nothing:
        break;
      case Expect::Unchanged:
        if (!SameDesign(d, before_)) Fail("the design changed");
        break;
      case Expect::Cleared:
        if (!IsCleared(d) || d.DeviceType != before_.DeviceType) Fail("YES to Clear did not clear the design");
        break;
      case Expect::SizeCycled: {
        const int16_t next = before_.DeviceType == 22 ? 18 : before_.DeviceType == 18 ? 14 : 22;
        if (!IsCleared(d) || d.DeviceType != next) Fail("YES to the size question did not step the size and clear");
        break;
      }
      case Expect::ReadChip:
        if (Plugged() && (d.DeviceType != config_.chip_type || d.Changed)) Fail("a Read did not take the chip's size");
        break;
      case Expect::ProgramVerified:
        if (Plugged() && (state.wait != Wait::Notice || state.text == nullptr || *state.text != "Device Verifies OK.")) {
          Fail("a Program on a plugged cable did not verify");
        }
        break;
      case Expect::Exit:
        Fail("YES to the Quit question, but the program waits again");
        break;
    }
  }

  // What a dialog's text says about the design, and about the file the
  // last typed name refers to.
  void CheckDialog(const ScreenState& state) {
    if (state.text == nullptr) {
      // The one notice whose text depends on the folder: several files
      // that differ only in letter case match the name.
      const std::string path = Latin1ToUtf8(FileNameFor(typed_));
      if (state.wait == Wait::Notice && !typed_.empty() && !FileExists(path)) {
        const std::vector<std::string> matches = FilesMatchingIgnoringCase(path);
        std::string expected = "Ambiguous name: ";
        for (size_t i = 0; i < matches.size(); ++i) expected += (i > 0 ? ", " : "") + Utf8ToLatin1(matches[i]);
        expected += '.';
        if (matches.size() > 1 && MessageBarShows(program_->ctx->view, expected, 2)) return;
      }
      return Fail("a dialog with a text of none of the program's messages");
    }
    const std::string& text = *state.text;
    const Design& d = program_->ctx->design;
    const bool unchanged_question = text == "Read Device ?" || text == "Program Device ?" || text == "QUIT Program ?";
    const bool changed_question = text == "Data has been changed. Read data anyway ?" ||
                                  text == "Data has been changed. Program device anyway ?" ||
                                  text == "Data has changed. QUIT anyway ?";
    if ((unchanged_question && d.Changed) || (changed_question && !d.Changed)) {
      return Fail("the question does not fit the changed flag");
    }
    // The prompt shows one byte per character; the file system gets UTF-8.
    const std::string name = Latin1ToUtf8(FileNameFor(typed_));
    const bool file_dialog = text == "File saved OK." || text == "File loaded OK." || text == "File not found." ||
                             text == "Invalid filename or path. Cannot save file." ||
                             text == "File already exists, overwrite ?";
    if (file_dialog && typed_.empty()) return Fail("Esc or an empty name did not cancel the command");
    if (text == "File saved OK.") {
      Design saved;
      if (d.Changed) return Fail("changed after a save");
      if (!DesignInFile(name, saved) || !SameActiveEntries(saved, d)) return Fail(name + " does not hold the design");
    } else if (text == "File loaded OK.") {
      Design loaded;
      const std::optional<std::string> found = FindFileIgnoringCase(name);
      if (d.Changed) return Fail("changed after a load");
      if (!found || !DesignInFile(*found, loaded) || !SameActiveEntries(loaded, d)) {
        return Fail("the design is not the one in " + name);
      }
    } else if (text == "File not found.") {
      if (FileExists(name) || !FilesMatchingIgnoringCase(name).empty()) return Fail(name + " was there");
    } else if (text == "Invalid filename or path. Cannot save file.") {
      if (FileExists(name) && access(name.c_str(), W_OK) == 0) return Fail(name + " is a file that can be written");
    }
  }

  void OnProbe() {
    if (failed_) return;
    ++probes_;
    AppContext& ctx = *program_->ctx;
    const ScreenState state = reader_.Read(ctx.platform.Graphics());
    const bool new_wait = state.wait != last_.wait || state.text != last_.text || answered_;
    const bool new_line = state.wait == Wait::LineEditor && (last_.wait != Wait::LineEditor);
    last_ = state;
    if (new_wait) ++waits_[WaitName(state.wait)];
    if (new_wait && state.text != nullptr) ++dialogs_[*state.text];
    if (new_line) typed_.clear();

    CheckDesign();
    if (state.wait == Wait::Unknown) Fail("the screen shows none of the waits");
    CheckPointer(state);
    CheckExpectation(state);
    if (state.wait == Wait::Notice || state.wait == Wait::Question) {
      // The shared probe must see the same text the reader found.
      if (new_wait && state.text != nullptr &&
          !MessageBarShows(ctx.view, *state.text, state.wait == Wait::Question ? 3 : 2)) {
        Fail("the message bar does not show \"" + *state.text + "\"");
      }
      CheckDialog(state);
    }
    if (failed_ || actions_ >= config_.actions) return;  // no more input: the run ends

    before_ = ctx.design;
    expect_ = Expect::Nothing;
    answered_ = false;
    const bool edit_id_starting = maybe_edit_id_;
    maybe_edit_id_ = false;
    Action action = StartAction();
    switch (state.wait) {
      case Wait::MainLoop:
        // The Edit ID command looks for keys once before it shows its
        // prompt, with the button bar still on screen: give it nothing,
        // and let the next probe see where it is.
        if (!edit_id_starting) MainLoopAction(action);
        break;
      case Wait::Notice:
        NoticeAction(action);
        break;
      case Wait::Question:
        QuestionAction(action, *state.text);
        break;
      case Wait::LineEditor:
        LineEditorAction(action);
        break;
      case Wait::IdEntry:
        IdEntryAction(action);
        break;
      case Wait::Unknown:
        return;
    }
    if (state.wait == Wait::LineEditor) Type(action.codes);
    keys_ += static_cast<int>(action.codes.size());
    ++actions_;
    program_->platform.Queue(std::move(action.batch));
    program_->platform.Queue(Probe([this] { OnProbe(); }));
  }

  // The file name as the prompt edits it: Backspace removes, Esc empties,
  // an extended key's two codes add nothing, at most 25 characters.
  void Type(const std::vector<uint8_t>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
      const uint8_t code = codes[i];
      if (code == 0) {
        ++i;
      } else if (code == kBackspace) {
        if (!typed_.empty()) typed_.pop_back();
      } else if (code == kEsc) {
        typed_.clear();
        return;
      } else if (code == kEnter) {
        return;
      } else if (code >= 32 && typed_.size() < kMaxNameLength) {
        typed_.push_back(static_cast<char>(code));
      }
    }
  }

  // --- random input

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }

  Action StartAction() {
    Action action;
    action.x = program_->platform.Mouse().X();
    action.y = program_->platform.Mouse().Y();
    return action;
  }

  static void Move(Action& a, int x, int y) {
    a.x = std::clamp(x, 0, kMaxX);
    a.y = std::clamp(y, 0, kMaxY);
    a.batch.push_back(MoveEvent(x, y));
  }
  static void Press(Action& a, int button = 0) {
    a.batch.push_back(ButtonEvent(InputEvent::Kind::Press, button));
    a.batch.push_back(ButtonEvent(InputEvent::Kind::Release, button));
    if (button == 0) a.left_press = true;
  }
  static void ClickAt(Action& a, int x, int y) {
    Move(a, x, y);
    Press(a);
  }
  static void AddKey(Action& a, uint8_t code) {
    a.batch.push_back(KeyEvent(InputEvent::Kind::Key, code));
    a.codes.push_back(code);
  }
  static void AddExtendedKey(Action& a, uint8_t scan_code) {
    a.batch.push_back(KeyEvent(InputEvent::Kind::ExtendedKey, scan_code));
    a.codes.push_back(0);
    a.codes.push_back(scan_code);
  }
  static void AddClose(Action& a) {
    InputEvent event;
    event.kind = InputEvent::Kind::Close;
    a.batch.push_back(event);
    a.close = true;
  }

  // F1 is left out on the main screen, where it opens the help, and so are
  // the arrows and Shift+Tab, which show the keyboard's focus there.
  uint8_t AnyExtendedKey(bool main_loop = false) {
    static constexpr uint8_t kScans[] = {scan::kHome, scan::kEnd, scan::kPgUp, scan::kPgDn, scan::kIns,  scan::kDel,
                                         133,         scan::kUp,  scan::kDown, scan::kLeft, scan::kRight, scan::kF1};
    return kScans[Uniform(0, static_cast<int>(std::size(kScans)) - (main_loop ? 6 : 1))];
  }

  // Where the keys go: each wait takes some keys, which noise leaves out.
  enum class KeysFor : uint8_t { Other, MainLoop, Notice, Question };
  static bool TakenBy(KeysFor where, uint8_t code) {
    switch (where) {
      case KeysFor::MainLoop: return code == kTab;  // the focus, then Enter and Space act
      case KeysFor::Notice: return code == kEnter || code == ' ' || code == kEsc;
      case KeysFor::Question: return code == 'y' || code == 'Y' || code == 'n' || code == 'N' || code == kEsc;
      case KeysFor::Other: return false;
    }
    return false;
  }

  // Keys that do nothing but get thrown away: any code (with no modifier,
  // so no shortcut) but those the wait takes, extended keys.
  void NoiseKeys(Action& a, KeysFor where = KeysFor::Other) {
    for (int i = Uniform(1, 4); i > 0; --i) {
      if (Chance(20)) {
        AddExtendedKey(a, AnyExtendedKey(where == KeysFor::MainLoop));
      } else {
        uint8_t code = 0;
        do {
          code = static_cast<uint8_t>(Uniform(0, 255));
        } while (TakenBy(where, code));
        AddKey(a, code);
      }
    }
  }

  // A click anywhere but where the main loop would start Edit ID: a press
  // left over from typing is noticed by the next wait for a click, and one
  // there would open the ID entry in a way no probe can tell from the loop.
  void StrayClick(Action& a) {
    int x = 0, y = 0;
    do {
      x = Uniform(0, 639);
      y = Uniform(0, 479);
    } while (CommandAt(std::min(x, kMaxX), std::min(y, kMaxY)) == kEditId);
    ClickAt(a, x, y);
  }

  void MainLoopAction(Action& a) {
    const Design& d = program_->ctx->design;
    // Now and then aim at the layout of another size: those clicks must do nothing.
    const int n = Chance(10) ? (Uniform(0, 2) * 2 + 7) : ActiveSize(d);
    const int roll = Uniform(0, 99);
    if (roll < 36) {
      const int command = Uniform(0, kCommands - 1);
      static constexpr int kLeft[5] = {0, 126, 251, 376, 501};
      static constexpr int kRight[5] = {119, 244, 369, 494, 639};
      const int column = command % 5;
      const int x = Uniform(kLeft[column], kRight[column]);
      ClickAt(a, x, command < 5 ? Uniform(401, 434) : Uniform(446, 479));
    } else if (roll < 50) {
      const int i = Uniform(0, n - 1);
      ClickAt(a, Uniform(31, 69), Uniform(6 + 30 * i, 24 + 30 * i));
    } else if (roll < 64) {
      const int k = Uniform(0, n - 1);
      const int yb = 5 + 30 * n;
      ClickAt(a, Uniform(81 + 30 * k, 99 + 30 * k), Uniform(yb + 1, yb + 39));
    } else if (roll < 82) {
      const int i = Uniform(0, n - 1), k = Uniform(0, n - 1);
      ClickAt(a, 90 + 30 * k + Uniform(-10, 10), 15 + 30 * i + Uniform(-10, 10));
    } else if (roll < 86) {
      ClickAt(a, Uniform(0, 639), Uniform(0, 479));
    } else if (roll < 92) {
      NoiseKeys(a, KeysFor::MainLoop);
    } else if (roll < 96) {
      for (int i = Uniform(1, 3); i > 0; --i) Move(a, Uniform(0, 639), Uniform(0, 479));
    } else if (roll < 99) {
      Move(a, Uniform(0, 639), Uniform(0, 479));
      Press(a, Uniform(1, 2));  // right and middle buttons mean nothing
    } else {
      AddClose(a);  // alone: a press in the same batch would answer the Quit question unseen
    }
    if (a.left_press && Chance(10)) {
      // A second press before the loop looks, or a drag: one click, counted
      // where the pointer is when the loop notices it.
      if (Chance(50)) {
        Press(a);
      } else {
        Move(a, a.x + Uniform(-30, 30), a.y + Uniform(-30, 30));
      }
    }
    if (Chance(5)) NoiseKeys(a, KeysFor::MainLoop);

    if (!a.left_press) {
      expect_ = Expect::Unchanged;  // keys, moves, other buttons: nothing; a close asks first
      return;
    }
    const int command = CommandAt(a.x, a.y);
    if (command >= 0) ++commands_[command];
    if (command == kEditId) maybe_edit_id_ = true;
    if (command < 0) {
      const int now_n = ActiveSize(d);
      if (a.x > 30 && a.x < 70) ++pin_clicks_;
      if (a.y > 5 + 30 * now_n && a.y < 45 + 30 * now_n) ++pin_clicks_;
      if (a.y > 5 && a.y < 5 + 30 * now_n && a.x > 80 && a.x < 100 + 30 * now_n) ++cell_clicks_;
    }
  }

  void NoticeAction(Action& a) {
    const int roll = Uniform(0, 99);
    if (roll < 60) {
      ClickAt(a, Uniform(271, 369), Uniform(451, kMaxY));
    } else if (roll < 75) {
      static constexpr uint8_t kCloses[] = {kEnter, ' ', kEsc};
      AddKey(a, kCloses[Uniform(0, 2)]);
    } else if (roll < 85) {
      // Beside OK: on its frame, above it, or anywhere else.
      if (Chance(50)) {
        ClickAt(a, Chance(50) ? 270 : 370, Uniform(451, kMaxY));
      } else {
        ClickAt(a, Uniform(0, 639), Uniform(0, 450));
      }
    } else if (roll < 92) {
      NoiseKeys(a, KeysFor::Notice);
      if (Chance(50)) ClickAt(a, Uniform(271, 369), Uniform(451, kMaxY));
    } else if (roll < 97) {
      Move(a, Uniform(0, 639), Uniform(0, 479));
    } else {
      Move(a, Uniform(0, 639), Uniform(0, 479));
      Press(a, Uniform(1, 2));
    }
    // Every notice ends its command: the design is as it was.
    expect_ = Expect::Unchanged;
  }

  void QuestionAction(Action& a, const std::string& text) {
    const bool quit = text == "QUIT Program ?" || text == "Data has changed. QUIT anyway ?";
    const int yes_percent = quit ? 15 : 50;
    const int roll = Uniform(0, 99);
    // YES, NO, or no answer yet.
    enum class Answer : uint8_t { Yes, No, None } answer = Answer::None;
    if (roll < yes_percent) {
      if (Chance(25)) {
        AddKey(a, Chance(50) ? 'y' : 'Y');
      } else {
        ClickAt(a, Uniform(231, 314), Uniform(451, kMaxY));
      }
      answer = Answer::Yes;
    } else if (roll < 88) {
      if (Chance(25)) {
        static constexpr uint8_t kNo[] = {'n', 'N', kEsc};
        AddKey(a, kNo[Uniform(0, 2)]);
      } else {
        // NO, the YES frame's right edge and the gap between the buttons included.
        ClickAt(a, Chance(15) ? Uniform(315, 324) : Uniform(325, 409), Uniform(451, kMaxY));
      }
      answer = Answer::No;
    } else if (roll < 94) {
      ClickAt(a, Chance(50) ? Uniform(0, 230) : Uniform(410, 639), Uniform(451, kMaxY));  // beside both
    } else if (roll < 97) {
      ClickAt(a, Uniform(231, 409), Uniform(400, 450));  // above them
    } else {
      NoiseKeys(a, KeysFor::Question);
    }
    if (answer == Answer::None) {
      expect_ = Expect::Unchanged;
      return;
    }
    answered_ = true;
    if (answer == Answer::No) {
      expect_ = Expect::Unchanged;
    } else if (quit) {
      expect_ = Expect::Exit;
    } else if (text == "Clear Device ?") {
      expect_ = Expect::Cleared;
    } else if (text == "Changing device size will clear data, continue ?") {
      expect_ = Expect::SizeCycled;
    } else if (text == "Read Device ?" || text == "Data has been changed. Read data anyway ?") {
      expect_ = Expect::ReadChip;
    } else if (text == "Program Device ?" || text == "Data has been changed. Program device anyway ?") {
      expect_ = Expect::ProgramVerified;
    }
  }

  // Characters a file name may get: printable, a few bytes above 127, never
  // '/', so every name stays in the work folder.
  uint8_t NameCharacter() {
    if (Chance(5)) return static_cast<uint8_t>(Uniform(128, 255));
    uint8_t c = 0;
    do {
      c = static_cast<uint8_t>(Uniform(32, 126));
    } while (c == '/');
    return c;
  }

  void LineEditorAction(Action& a) {
    static const char* const kNames[] = {"A",   "a",   "B",   "b",       "SHORT", "short", "DIR", "FIFO",  "LINK",
                                         "NEW", "new", "New", "outside", "",      ".",     "..",  "x y",   "A.GDS",
                                         "LOCKED"};
    const int roll = Uniform(0, 99);
    if (roll < 80) {
      std::string name;
      if (Chance(25)) {
        for (int i = Uniform(1, 30); i > 0; --i) name.push_back(static_cast<char>(NameCharacter()));
      } else {
        name = kNames[Uniform(0, static_cast<int>(std::size(kNames)) - 1)];
      }
      for (const char c : name) {
        if (Chance(5)) {
          AddKey(a, NameCharacter());
          AddKey(a, kBackspace);
        }
        if (Chance(3)) AddExtendedKey(a, AnyExtendedKey());
        AddKey(a, static_cast<uint8_t>(c));
      }
      AddKey(a, roll < 72 ? kEnter : kEsc);
    } else if (roll < 92) {
      for (int i = Uniform(1, 5); i > 0; --i) {
        const int kind = Uniform(0, 9);
        if (kind < 6) {
          AddKey(a, NameCharacter());
        } else if (kind < 8) {
          AddKey(a, kBackspace);
        } else if (kind < 9) {
          AddExtendedKey(a, AnyExtendedKey());
        } else {
          AddKey(a, static_cast<uint8_t>(Uniform(1, 31)));
        }
      }
    } else if (roll < 96) {
      StrayClick(a);
    } else {
      Move(a, Uniform(0, 639), Uniform(0, 479));
    }
  }

  void IdEntryAction(Action& a) {
    for (int i = Uniform(1, 4); i > 0; --i) {
      const int kind = Uniform(0, 9);
      if (kind < 8) {
        AddKey(a, static_cast<uint8_t>(Uniform(32, 126)));
      } else if (kind < 9) {
        AddKey(a, static_cast<uint8_t>(Uniform(0, 255)));
      } else {
        AddExtendedKey(a, AnyExtendedKey());
      }
    }
    if (Chance(5)) StrayClick(a);
  }

  const MonkeyConfig config_;
  const ColourScheme scheme_;
  ScreenReader reader_;
  std::mt19937 rng_;
  std::filesystem::path png_dir_;
  std::unique_ptr<Program> program_;

  ScreenState last_;
  Expect expect_ = Expect::Nothing;
  Design before_;
  bool answered_ = false;
  bool maybe_edit_id_ = false;
  std::string typed_;
  bool failed_ = false;

  int actions_ = 0;
  int probes_ = 0;
  int runs_ = 0;
  int quits_ = 0;
  int keys_ = 0;
  int pin_clicks_ = 0;
  int cell_clicks_ = 0;
  std::array<int, kCommands> commands_{};
  std::map<std::string, int> waits_;
  std::map<std::string, int> dialogs_;
};

// A hang is a failure too: the process is ended if a seed runs this long.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

constexpr int kActions = 3000;  // per seed

void PrintTo(const MonkeyConfig& config, std::ostream* out) { *out << config.name; }

class MonkeyTest : public testing::TestWithParam<MonkeyConfig> {};

TEST_P(MonkeyTest, RandomSessionsKeepTheProgramSound) {
  HangGuard guard(240);
  MonkeyConfig config = GetParam();
  config.actions = kActions;
  const std::filesystem::path png_dir = std::filesystem::current_path();
  Sandbox box;
  ASSERT_TRUE(box.ok());
  if (config.tmpfs_options != nullptr && !box.MountTmpfsOnWork(config.tmpfs_options)) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  SeedFolders(box);
  box.Enter();
  std::cout << "monkey " << config.name << ": seed 0x" << std::hex << config.seed << std::dec << "\n";
  Monkey monkey(config, png_dir);
  monkey.Run();
  box.Leave();

  std::ostringstream report;
  monkey.Report(report);
  std::cout << report.str();
  // A monkey that never reaches a command tests nothing there.
  if (!monkey.Failed()) {
    for (int c = 0; c < kCommands; ++c) EXPECT_GT(monkey.CommandCount(c), 0) << kCommandNames[c] << " never ran";
  }
  for (const std::string& name : box.ChangedOutside()) ADD_FAILURE() << "touched outside the work folder: " << name;
  for (const std::string& name : StrayEntries(box)) ADD_FAILURE() << "unexpected entry in the work folder: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, MonkeyTest,
    testing::Values(MonkeyConfig{"chip22", 0x5EED0001u, 22, kNever, false, nullptr, 0},
                    MonkeyConfig{"chip18_mono", 0x5EED0002u, 18, kNever, true, nullptr, 0},
                    // The cable comes out 15 virtual seconds into each run.
                    MonkeyConfig{"chip14_unplugged", 0x5EED0003u, 14, 15'000'000u, false, nullptr, 0},
                    MonkeyConfig{"no_chip", 0x5EED0004u, 0, kNever, false, nullptr, 0},
                    // Room for a few more files only: then every save fails.
                    MonkeyConfig{"disk_full", 0x5EED0005u, 22, kNever, false, "size=64k,nr_inodes=16", 0}),
    [](const testing::TestParamInfo<MonkeyConfig>& seed) { return std::string(seed.param.name); });

}  // namespace
}  // namespace gds::test
