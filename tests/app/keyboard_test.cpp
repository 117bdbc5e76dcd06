// SPDX-License-Identifier: GPL-3.0-or-later
// The editor without a mouse: the focus moved with Tab and the arrows, a
// click made with Space or Enter, the frame drawn and taken off again, and
// a design made with keys alone against the same design made with clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session.h"
#include "support/design_compare.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace gds::test {
namespace {

const InputBatch kTab = Key(9);
const InputBatch kShiftTab = ExtendedKey(15);
const InputBatch kEsc = Key(27);
const InputBatch kEnter = Key(13);
const InputBatch kSpace = Keys(" ");
const InputBatch kUp = ExtendedKey(scan::kUp);
const InputBatch kDown = ExtendedKey(scan::kDown);
const InputBatch kLeft = ExtendedKey(scan::kLeft);
const InputBatch kRight = ExtendedKey(scan::kRight);

std::vector<uint8_t> Pixels(const Canvas& canvas) {
  std::vector<uint8_t> out;
  out.reserve(kScreenWidth * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) out.push_back(canvas.ScreenPixel(x, y));
  }
  return out;
}

void QueueTimes(Session& s, const InputBatch& batch, int times) {
  for (int i = 0; i < times; ++i) s.platform.Queue(batch);
}

// What the screen, the design and the history are once the script is done.
struct Outcome {
  std::vector<uint8_t> screen;
  Design design;
  size_t undo_steps = 0;
  std::string title;
};

Outcome RunToEnd(Session& s) {
  Outcome out;
  s.platform.Queue(Probe([&] {
    out.screen = Pixels(s.ctx->platform.Graphics());
    out.design = s.ctx->design;
    out.undo_steps = s.ctx->history.UndoCount();
    out.title = s.ctx->platform.Title();
  }));
  s.Run();
  EXPECT_TRUE(s.script_ended);
  return out;
}

// Left pin 0 once, bottom pin 0 (the rightmost icon) twice, the crossing of
// row 2 and bottom pin 5, the ID typed through Edit ID, then the size
// question answered NO: with clicks, and with keys.
TEST(Keyboard, ADesignMadeWithKeysIsTheOneMadeWithClicks) {
  Session clicks;
  clicks.platform.Queue(Click(50, 15));
  clicks.platform.Queue(Click(390, 355));
  clicks.platform.Queue(Click(390, 355));
  clicks.platform.Queue(Click(240, 75));
  clicks.platform.Queue(ClickEditId());
  clicks.platform.Queue(Keys("AB12"));
  clicks.platform.Queue(ClickDevice());
  clicks.platform.Queue(ClickNo());
  const Outcome by_click = RunToEnd(clicks);

  Session keys;
  keys.platform.Queue(kTab);   // shows the focus on left pin 0
  keys.platform.Queue(kSpace);
  keys.platform.Queue(kTab);   // the bottom pins, from the left
  QueueTimes(keys, kRight, 12);  // stops at the rightmost
  keys.platform.Queue(kEnter);
  keys.platform.Queue(kSpace);
  keys.platform.Queue(kTab);   // the crossings
  QueueTimes(keys, kDown, 2);
  QueueTimes(keys, kRight, 5);
  keys.platform.Queue(kSpace);
  keys.platform.Queue(kTab);   // the buttons: Read, then along the top row
  QueueTimes(keys, kRight, 4);
  keys.platform.Queue(kEnter);
  keys.platform.Queue(Keys("AB12"));  // hides the focus
  keys.platform.Queue(kDown);  // shows it again, on Edit ID
  keys.platform.Queue(kDown);  // Quit, under it
  keys.platform.Queue(kLeft);  // Device
  keys.platform.Queue(kEnter);
  keys.platform.Queue(Keys("n"));
  keys.platform.Queue(kEsc);   // hides the focus
  const Outcome by_key = RunToEnd(keys);

  EXPECT_TRUE(by_key.design.PinModes[0][0] == 1 && by_key.design.PinModes[1][0] == 2) << "the keys did not edit";
  EXPECT_TRUE(SameActiveEntries(by_key.design, by_click.design)) << "the designs differ";
  EXPECT_EQ(by_key.design.Changed, by_click.design.Changed);
  EXPECT_EQ(by_key.design.LabelMode, by_click.design.LabelMode);
  EXPECT_TRUE(by_key.screen == by_click.screen) << "the screens differ";
  EXPECT_EQ(by_key.undo_steps, by_click.undo_steps);
  EXPECT_EQ(by_key.title, by_click.title);
  EXPECT_EQ(by_key.title, "* - " + std::string(kProgramTitle));
}

// The frame is XORed on and off: the screen is the one before, pixel for
// pixel, once the focus is hidden again (by Esc or by a click), and it only
// ever touches the frame's own pixels.
TEST(Keyboard, TheFocusFrameLeavesTheScreenAsItWas) {
  std::vector<uint8_t> before, shown, after_esc, after_click;
  Session s;
  s.platform.Queue(Probe([&] { before = Pixels(s.ctx->platform.Graphics()); }));
  s.platform.Queue(kDown);  // the first arrow only shows the focus
  s.platform.Queue(Probe([&] { shown = Pixels(s.ctx->platform.Graphics()); }));
  s.platform.Queue(kEsc);
  s.platform.Queue(Probe([&] { after_esc = Pixels(s.ctx->platform.Graphics()); }));
  s.platform.Queue(kTab);
  s.platform.Queue(Click(600, 300));  // a click on nothing hides it too
  s.platform.Queue(Probe([&] { after_click = Pixels(s.ctx->platform.Graphics()); }));
  s.platform.Queue(kSpace);  // with no focus shown: nothing
  s.Run();
  ASSERT_TRUE(s.script_ended);
  EXPECT_FALSE(s.ctx->focus.shown);
  EXPECT_FALSE(s.ctx->design.Changed);
  EXPECT_TRUE(after_esc == before);
  EXPECT_TRUE(after_click == before);
  const layout::Rect frame = FocusFrame(KeyFocus{}, 11);
  int changed = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const size_t i = static_cast<size_t>(y * kScreenWidth + x);
      if (shown[i] == before[i]) continue;
      ++changed;
      const int w = kFocusLineWidth;
      const bool inside_outer = x >= frame.x1 && x <= frame.x2 && y >= frame.y1 && y <= frame.y2;
      const bool inside_inner = x >= frame.x1 + w && x <= frame.x2 - w && y >= frame.y1 + w && y <= frame.y2 - w;
      const bool on_frame = inside_outer && !inside_inner;
      ASSERT_TRUE(on_frame) << "(" << x << ", " << y << ") changed";
    }
  }
  EXPECT_GT(changed, 100) << "the frame is not drawn";
}

// The ID and a file name are typed: once their dialog is over the focus is
// hidden, so that an Enter pressed once too often clicks nothing (Enter
// and Space do nothing while it is hidden). The next arrow shows it where
// it was.
TEST(Keyboard, TypingInADialogHidesTheFocus) {
  struct Case {
    const char* what;
    InputBatch opens;   // with the focus on left pin 1
    InputBatch typing;  // what the dialog takes, to its end
  };
  const Case cases[] = {
      {"Edit ID by its key", CtrlKey('i'), Keys("AB12")},
      {"Load File by its key, a name not found", CtrlKey('o'), Then(Keys("nosuch\r"), kEnter)},
      {"Save File by its key, the name cancelled", CtrlKey('s'), kEsc},
      {"Save File by its key, a name that names a folder", CtrlKey('s'), Then(Keys("dir/\r"), kEnter)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.platform.Queue(kTab);
    s.platform.Queue(kDown);
    s.platform.Queue(c.opens);
    s.platform.Queue(c.typing);
    s.platform.Queue(kEnter);  // one too many
    s.platform.Queue(kSpace);
    s.platform.Queue(Probe([&] {
      EXPECT_FALSE(s.ctx->focus.shown);
      EXPECT_EQ(s.ctx->design.PinModes[0][1], pmOpen) << "the Enter clicked the focused pin";
    }));
    s.platform.Queue(kUp);  // shows the focus on left pin 1 again, without moving it
    s.platform.Queue(kEnter);
    s.Run();
    ASSERT_TRUE(s.script_ended);
    EXPECT_TRUE(s.ctx->focus.shown);
    EXPECT_EQ(s.ctx->design.PinModes[0][1], pmBuffer);
  }

  // Edit ID by Enter on its button: the Enter after the ID does not open it again.
  Session s;
  s.platform.Queue(kTab);       // shows the focus
  s.platform.Queue(kShiftTab);  // the buttons, from Read
  for (int i = 0; i < 4; ++i) s.platform.Queue(kRight);
  s.platform.Queue(kEnter);
  s.platform.Queue(Keys("WXYZ"));
  s.platform.Queue(kEnter);
  s.platform.Queue(Keys("Q"));  // would be the first character of a second ID
  s.Run();
  ASSERT_TRUE(s.script_ended);
  EXPECT_FALSE(s.ctx->focus.shown);
  EXPECT_EQ(PackBits(&s.ctx->design.IdBits[0]), 'W');
  EXPECT_EQ(PackBits(&s.ctx->design.IdBits[24]), 'Z');
}

// Where the keys take the focus: Tab and Shift+Tab round the four groups,
// the arrows along the pins' sides, a crossing's row and column, the two
// rows of buttons, stopping at the ends; each group keeps its place.
TEST(Keyboard, TheKeysMoveTheFocusWithinAndBetweenGroups) {
  using K = FocusKey;
  struct Case {
    const char* what;
    std::vector<FocusKey> keys;
    layout::Point click;  // where the focus then clicks, on 22 pins
  };
  const layout::Point verify = layout::ClickPoint(layout::Button::Verify);
  const layout::Point quit = layout::ClickPoint(layout::Button::Quit);
  const layout::Point pin_label = layout::ClickPoint(layout::Button::PinLabel);
  const Case cases[] = {
      {"the first key only shows the first left pin", {K::Down}, {50, 15}},
      {"left pins: the arrows along the side", {K::NextGroup, K::Down, K::Down, K::Up, K::Right}, {50, 45}},
      {"left pins stop at the top", {K::Up, K::Up}, {50, 15}},
      {"left pins stop at the bottom", {K::Down, K::Down, K::Down, K::Down, K::Down, K::Down, K::Down, K::Down,
                                        K::Down, K::Down, K::Down, K::Down, K::Down}, {50, 315}},
      {"bottom pins, from the left", {K::NextGroup, K::NextGroup, K::Right, K::Down}, {120, 355}},
      {"crossings: row and column", {K::Down, K::NextGroup, K::NextGroup, K::Down, K::Right, K::Right},
       {150, 45}},
      {"buttons: along and down", {K::PreviousGroup, K::PreviousGroup, K::Right, K::Right, K::Down, K::Down}, pin_label},
      {"buttons stop at the ends", {K::PreviousGroup, K::PreviousGroup, K::Left, K::Up, K::Right, K::Right}, verify},
      {"buttons: the last one", {K::PreviousGroup, K::PreviousGroup, K::Down, K::Right, K::Right, K::Right, K::Right,
                                 K::Right}, quit},
      {"round to the left pins, which kept their place",
       {K::NextGroup, K::Down, K::NextGroup, K::Right, K::NextGroup, K::NextGroup, K::NextGroup}, {50, 45}},
      {"Esc hides, the next key shows it where it was", {K::NextGroup, K::Down, K::Hide, K::Down}, {50, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyFocus focus;
    for (const FocusKey key : c.keys) MoveFocus(focus, key, 11);
    EXPECT_TRUE(focus.shown);
    const layout::Point at = FocusClickPoint(focus, 11);
    EXPECT_EQ(at.x, c.click.x);
    EXPECT_EQ(at.y, c.click.y);
  }
}

// The keys as the platform gives them: Tab alone (Ctrl+I is a shortcut with
// the same code), Shift+Tab as the PC's extended key, the plain arrows,
// Space and Enter to click, Esc to hide; nothing else.
TEST(Keyboard, KeysOfTheFocus) {
  struct Case {
    KeyStroke key;
    FocusKey is;
  };
  const Case cases[] = {
      {{9, 0, false}, FocusKey::NextGroup},        {{9, key_mod::kCtrl, false}, FocusKey::None},
      {{15, key_mod::kShift, true}, FocusKey::PreviousGroup}, {{9, key_mod::kShift, false}, FocusKey::PreviousGroup},
      {{scan::kUp, 0, true}, FocusKey::Up},        {{scan::kRight, 0, true}, FocusKey::Right},
      {{scan::kUp, key_mod::kAlt, true}, FocusKey::None}, {{72, 0, false}, FocusKey::None},  // 'H'
      {{' ', 0, false}, FocusKey::Click},          {{13, 0, false}, FocusKey::Click},
      {{27, 0, false}, FocusKey::Hide},            {{'x', 0, false}, FocusKey::None},
      {{scan::kF1, 0, true}, FocusKey::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.key.code) << " mods " << int(c.key.mods) << " extended "
                                    << c.key.extended);
    EXPECT_EQ(FocusKeyOf(c.key), c.is);
  }
}

// Enter on a button runs its command as a click does; a question opened so
// is answered by key; after a change of size the focus stays inside the
// smaller matrix.
TEST(Keyboard, ButtonsByKeyAndTheFocusAfterASizeChange) {
  Session s;
  s.platform.Queue(kTab);
  QueueTimes(s, kDown, 12);  // the last left pin of 22
  s.platform.Queue(kShiftTab);  // the buttons
  s.platform.Queue(kDown);
  s.platform.Queue(kRight);
  s.platform.Queue(kRight);
  s.platform.Queue(kRight);  // Device
  s.platform.Queue(kEnter);
  s.ExpectQuestion("Changing device size will clear data, continue ?");
  s.platform.Queue(Keys("y"));
  s.platform.Queue(kTab);  // round to the left pins
  s.platform.Queue(kSpace);
  s.Run();
  ASSERT_TRUE(s.script_ended);
  EXPECT_EQ(s.ctx->design.DeviceType, 18);
  EXPECT_EQ(s.ctx->design.PinModes[0][8], 1) << "the last left pin of 18 was not clicked";
  EXPECT_TRUE(s.ctx->focus.shown);
}

// What a host (the web page) is told: unsaved changes after an edit and
// none after a save's undo point, a dialog while a question waits, the
// focus when shown; the main screen again once the question is answered.
TEST(Activity, TellsTheHostWhatWouldBeLost) {
  std::vector<Activity> seen;
  Session s;
  const auto look = [&] { s.platform.Queue(Probe([&] { seen.push_back(s.ctx->platform.CurrentActivity()); })); };
  look();
  s.platform.Queue(Click(50, 15));
  look();
  s.platform.Queue(ClickClear());
  look();
  s.platform.Queue(ClickNo());
  s.platform.Queue(kTab);
  look();
  s.platform.Queue(Probe([&] {}));
  s.Run();
  ASSERT_TRUE(s.script_ended);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Activity{false, ScreenOwner::Editor, false}));
  EXPECT_EQ(seen[1], (Activity{true, ScreenOwner::Editor, false}));
  EXPECT_EQ(seen[2], (Activity{true, ScreenOwner::Dialog, false}));
  EXPECT_EQ(seen[3], (Activity{true, ScreenOwner::Editor, true}));
}

}  // namespace
}  // namespace gds::test
