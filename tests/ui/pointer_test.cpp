// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse pointer is drawn by the driver over the screen at any time, so
// every screen operation hides it while it draws, and the hides and shows
// nest: each operation leaves the pointer as it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/clicks.h"
#include "support/ui_run.h"
#include "pc/mouse.h"
#include "pc/headless/headless_platform.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds::test {
namespace {

// Notes the pointer's level and the canvas generation whenever the program
// reaches the platform (every mouse-driver call takes in pending input
// first). Whatever was drawn between two notes was drawn at the level of
// the second, since only a driver call changes the level.
class WatchedPlatform : public HeadlessPlatform {
 public:
  struct Note {
    int level;
    uint64_t generation;
  };
  Note Now() { return {Mouse().VisibilityLevel(), Graphics().Generation()}; }
  std::vector<Note> notes;

 protected:
  void PumpEvents(bool idle) override {
    notes.push_back(Now());
    HeadlessPlatform::PumpEvents(idle);
  }
};

struct Operation {
  const char* name;
  void (*run)(UiContext&, WatchedPlatform&);
};

const Operation kOperations[] = {
    {"DrawTitle", [](UiContext& c, WatchedPlatform&) { DrawTitle(c); }},
    {"DrawStatus", [](UiContext& c, WatchedPlatform&) { DrawStatus(c); }},
    {"DrawControlPanel", [](UiContext& c, WatchedPlatform&) { DrawControlPanel(c); }},
    {"ClearMessageBar", [](UiContext& c, WatchedPlatform&) { ClearMessageBar(c); }},
    {"ClearScreen", [](UiContext& c, WatchedPlatform&) { ClearScreen(c); }},
    {"DrawGrid", [](UiContext& c, WatchedPlatform&) { DrawGrid(c); }},
    {"DrawMatrix", [](UiContext& c, WatchedPlatform&) { DrawMatrix(c); }},
    {"BuildIcons", [](UiContext& c, WatchedPlatform&) { BuildIcons(c); }},
    {"ShowBusy", [](UiContext& c, WatchedPlatform&) { ShowBusy(c, "Reading Device (ispGDS22)..."); }},
    {"ShowNotice",
     [](UiContext& c, WatchedPlatform& p) {
       p.Queue(Click(100, 100));  // ignored: the notice draws nothing meanwhile
       p.Queue(ClickOk());
       ShowNotice(c, "File saved OK.");
     }},
    {"AskYesNo",
     [](UiContext& c, WatchedPlatform& p) {
       p.Queue(ClickNo());
       AskYesNo(c, "Clear Device ?");
     }},
    {"ReadLine",
     [](UiContext& c, WatchedPlatform& p) {
       p.QueueEmpty();
       p.Queue(Keys("ab"));
       p.Queue(Keys("\r"));
       ReadLine(c, "Filename (no .EXT) : ", 25);
     }},
    {"EditId",
     [](UiContext& c, WatchedPlatform& p) {
       p.QueueEmpty();
       p.Queue(Keys("AB"));
       p.Queue(Keys("CD"));
       EditId(c, c.design);
     }},
};

TEST(PointerNesting, EveryOperationDrawsWithThePointerHiddenAndRestoresItsLevel) {
  for (const Operation& op : kOperations) {
    // 0: shown, as while the editor runs; -1: hidden since the driver's
    // reset, as during start-up.
    for (const int start_level : {0, -1}) {
      SCOPED_TRACE(std::string(op.name) + (start_level == 0 ? ", pointer shown" : ", pointer hidden"));
      WatchedPlatform platform;
      auto ctx = std::make_unique<UiContext>(platform);
      MouseReset(platform);
      MouseXRange(platform, 0, 630);
      MouseYRange(platform, 0, 465);
      BuildIcons(*ctx);
      if (start_level == 0) MouseShow(platform, true);
      ASSERT_EQ(platform.Mouse().VisibilityLevel(), start_level);

      platform.notes.clear();
      const WatchedPlatform::Note start = platform.Now();
      op.run(*ctx, platform);
      std::vector<WatchedPlatform::Note> notes = platform.notes;
      ASSERT_GE(notes.size(), 2u) << "the platform was not reached at every driver call";
      notes.insert(notes.begin(), start);
      notes.push_back(platform.Now());

      for (size_t i = 1; i < notes.size(); ++i) {
        if (notes[i].generation != notes[i - 1].generation) {
          EXPECT_LT(notes[i].level, 0) << "drew with the pointer visible, before driver call " << i;
        }
      }
      EXPECT_EQ(platform.Mouse().VisibilityLevel(), start_level);
    }
  }
}

// The captured icons must never hold the pointer: from the hidden level of
// start-up, the pointer is not visible at any moment of BuildIcons.
TEST(PointerNesting, IconsAreCapturedWithThePointerNeverVisible) {
  WatchedPlatform platform;
  auto ctx = std::make_unique<UiContext>(platform);
  MouseReset(platform);
  platform.notes.clear();
  BuildIcons(*ctx);
  ASSERT_GE(platform.notes.size(), 12u);
  for (const WatchedPlatform::Note& note : platform.notes) EXPECT_LT(note.level, 0);
  EXPECT_EQ(platform.Mouse().VisibilityLevel(), -1);
}

}  // namespace
}  // namespace gds::test
