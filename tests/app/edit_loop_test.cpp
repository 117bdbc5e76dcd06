// SPDX-License-Identifier: GPL-3.0-or-later
// The main event loop: hit windows of pins, crossings and buttons for every
// device size, the commands it runs itself, and what it does with keys and
// the window's close button.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/session.h"

namespace gds::test {
namespace {

// A click and what it must change: which pin or crossing, or nothing.
struct Hit {
  int x, y;
  enum What { Nothing, LeftPin, BottomPin, Cell } what;
  int a = 0, b = 0;  // pin index, or row and column
};

void ExpectOnly(const Design& before, const Design& after, const Hit& hit) {
  for (int side = 0; side < 2; ++side) {
    for (int p = 0; p < kMaxPins; ++p) {
      const bool hit_here = (side == 0 && hit.what == Hit::LeftPin && p == hit.a) ||
                            (side == 1 && hit.what == Hit::BottomPin && p == hit.a);
      EXPECT_EQ(after.PinModes[side][p], hit_here ? before.PinModes[side][p] + 1 : before.PinModes[side][p])
          << "side " << side << " pin " << p;
    }
  }
  for (int r = 0; r < kMaxPins; ++r) {
    for (int c = 0; c < kMaxPins; ++c) {
      const bool hit_here = hit.what == Hit::Cell && r == hit.a && c == hit.b;
      EXPECT_EQ(after.Matrix[r][c], hit_here ? 0 : before.Matrix[r][c]) << "cell " << r << ", " << c;
    }
  }
  EXPECT_EQ(after.Changed, hit.what != Hit::Nothing);
}

void CheckHits(int device_type, const std::vector<Hit>& hits) {
  for (const Hit& hit : hits) {
    SCOPED_TRACE(testing::Message() << device_type << " pins, click at (" << hit.x << ", " << hit.y << ")");
    Session s;
    const int changes = device_type == 22 ? 0 : device_type == 18 ? 1 : 2;
    for (int i = 0; i < changes; ++i) s.QueueDeviceChange();
    Design before;
    s.platform.Queue(Probe([&] { before = s.ctx->design; }));
    s.platform.Queue(Click(hit.x, hit.y));
    s.Run();
    ASSERT_TRUE(s.script_ended);
    ASSERT_EQ(s.ctx->design.DeviceType, device_type);
    ExpectOnly(before, s.ctx->design, hit);
  }
}

TEST(EditLoop, HitWindowsOn22Pins) {
  CheckHits(22, {
                    {50, 15, Hit::LeftPin, 0},
                    {31, 6, Hit::LeftPin, 0},      // just inside both bounds
                    {69, 24, Hit::LeftPin, 0},
                    {30, 15, Hit::Nothing},        // on the bound
                    {70, 15, Hit::Nothing},
                    {50, 5, Hit::Nothing},
                    {50, 25, Hit::Nothing},        // between two icons
                    {50, 315, Hit::LeftPin, 10},
                    {90, 355, Hit::BottomPin, 10}, // leftmost bottom icon
                    {390, 355, Hit::BottomPin, 0}, // rightmost bottom icon
                    {390, 336, Hit::BottomPin, 0},
                    {390, 335, Hit::Nothing},
                    {390, 375, Hit::Nothing},
                    {100, 355, Hit::Nothing},      // between two icons
                    {90, 15, Hit::Cell, 0, 10},    // leftmost crossing of row 0
                    {390, 315, Hit::Cell, 10, 0},
                    {99, 15, Hit::Cell, 0, 10},    // 9 pixels off the centre
                    {81, 15, Hit::Cell, 0, 10},
                    {90, 24, Hit::Cell, 0, 10},
                    {90, 6, Hit::Cell, 0, 10},
                    {100, 15, Hit::Nothing},       // 10 pixels off the centre
                    {80, 15, Hit::Nothing},
                    {90, 25, Hit::Nothing},
                    {90, 5, Hit::Nothing},
                    {200, 200, Hit::Nothing},      // in a cell, between crossings
                });
}

TEST(EditLoop, HitWindowsOn18Pins) {
  CheckHits(18, {
                    {50, 255, Hit::LeftPin, 8},
                    {50, 285, Hit::Nothing},        // where the 22-pin left pin 9 was
                    {90, 295, Hit::BottomPin, 8},
                    {330, 295, Hit::BottomPin, 0},
                    {330, 276, Hit::BottomPin, 0},
                    {330, 275, Hit::Nothing},
                    {330, 315, Hit::Nothing},
                    {360, 295, Hit::Nothing},       // right of the last icon
                    {90, 15, Hit::Cell, 0, 8},
                    {330, 255, Hit::Cell, 8, 0},
                    {339, 255, Hit::Cell, 8, 0},
                    {340, 255, Hit::Nothing},
                    {390, 355, Hit::Nothing},       // the 22-pin bottom icons
                });
}

TEST(EditLoop, HitWindowsOn14Pins) {
  CheckHits(14, {
                    {50, 195, Hit::LeftPin, 6},
                    {50, 225, Hit::Nothing},
                    {90, 235, Hit::BottomPin, 6},
                    {270, 235, Hit::BottomPin, 0},
                    {270, 216, Hit::BottomPin, 0},
                    {270, 254, Hit::BottomPin, 0},
                    {270, 255, Hit::Nothing},
                    {90, 15, Hit::Cell, 0, 6},
                    {270, 195, Hit::Cell, 6, 0},
                    {270, 350, Hit::Nothing},       // where the 22-pin bottom icons were
                    {390, 315, Hit::Nothing},       // a 22-pin crossing
                });
}

TEST(EditLoop, PinsCycleThroughAllSixModesAndBack) {
  Session s;
  for (int i = 0; i < 6; ++i) s.platform.Queue(Click(50, 45));  // left pin 1
  s.Run();
  EXPECT_EQ(s.ctx->design.PinModes[0][1], pmOpen);
  EXPECT_TRUE(s.ctx->design.Changed);
}

constexpr int kMarkX = 638, kMarkY = 239;  // a corner the status text never reaches

// True when the status line (420, 200)-(639, 240) shows exactly `text`,
// whatever the corner pixel holds.
bool StatusLineShows(const ScreenView& view, const char* text) {
  Canvas expected;
  expected.SetBkColor(static_cast<uint8_t>(view.scheme.BackColour));
  expected.ClearDevice();
  expected.SetColor(static_cast<uint8_t>(view.scheme.TextColour));
  expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  expected.OutTextXY(420, 200, text);
  for (int y = 200; y <= 240; ++y) {
    for (int x = 420; x < 640; ++x) {
      if (x == kMarkX && y == kMarkY) continue;
      if (view.platform.Graphics().ScreenPixel(x, y) != expected.ScreenPixel(x, y)) return false;
    }
  }
  return true;
}

// The design draws nothing; the loop redraws the status line when Changed
// differs from what it shows: on the first edit of a clean design only, and
// again after a Clear. A pixel put in the line's corner tells whether the
// line was erased and drawn again since the last look.
TEST(EditLoop, StatusLineIsRedrawnOnceForTheFirstChange) {
  Session s;
  const auto mark = [&] { s.platform.Graphics().PutPixel(kMarkX, kMarkY, 9); };
  const auto expect = [&](const char* text, bool redrawn) {
    return Probe([&s, text, redrawn, mark] {
      EXPECT_TRUE(StatusLineShows(s.ctx->view, text)) << text;
      EXPECT_EQ(s.platform.Graphics().ScreenPixel(kMarkX, kMarkY) != 9, redrawn) << text;
      mark();
    });
  };
  s.platform.Queue(Probe(mark));
  s.platform.Queue(Click(50, 45));  // left pin 1: the first change
  s.platform.Queue(expect("Status : Changed", true));
  for (int i = 0; i < 5; ++i) s.platform.Queue(Click(50, 45));  // round to pmOpen again
  s.platform.Queue(Click(90, 15));
  s.platform.Queue(Click(90, 15));
  s.platform.Queue(expect("Status : Changed", false));
  s.platform.Queue(ClickClear());
  s.platform.Queue(ClickYes());
  s.platform.Queue(expect("Status : Not Changed", true));
  s.platform.Queue(Click(90, 15));
  s.platform.Queue(expect("Status : Changed", true));
  s.Run();
  EXPECT_TRUE(s.script_ended);
}

// Which dialog a button opens shows on the message bar; the loop polls the
// pointer's position, so a press counts where the pointer is at the poll.
TEST(EditLoop, ButtonBoundsAndTheCommandsBehindThem) {
  struct Case {
    int x, y;
    const char* shows;  // question (size 3) or notice (size 2); null: nothing opens
    int size;
  };
  const Case cases[] = {
      {119, 415, "No RIZ Idavavariz or ISP cable is attached.", 2},  // Read
      {0, 401, "No RIZ Idavavariz or ISP cable is attached.", 2},
      {120, 415, nullptr, 0},
      {126, 415, "No RIZ Idavavariz or ISP cable is attached.", 2},  // Program
      {300, 415, "No RIZ Idavavariz or ISP cable is attached.", 2},  // Verify
      {430, 415, "Clear Device ?", 3},
      {430, 400, nullptr, 0},
      {430, 435, nullptr, 0},
      {430, 440, nullptr, 0},  // between the two rows
      {430, 445, nullptr, 0},
      {430, 446, "Changing device size will clear data, continue ?", 3},
      {625, 460, "QUIT Program ?", 3},  // right of the drawn Quit button
      {500, 460, nullptr, 0},
      {495, 460, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "click at (" << c.x << ", " << c.y << ")");
    Session s;
    s.platform.Queue(Click(c.x, c.y));
    if (c.shows != nullptr) {
      s.ExpectMessage(c.shows, c.size);
      s.platform.Queue(c.size == 3 ? ClickNo() : ClickOk());
    } else {
      s.platform.Queue(Probe([&] {
        // The button bar is still there: nothing opened.
        EXPECT_EQ(s.platform.Graphics().ScreenPixel(1, 401), s.ctx->scheme.ButtonColour);
        EXPECT_EQ(s.platform.Graphics().ScreenPixel(0, 400), s.ctx->scheme.ForeColour);
      }));
    }
    s.Run();
    EXPECT_TRUE(s.script_ended);
    EXPECT_FALSE(s.ctx->design.Changed);
  }
}

TEST(EditLoop, AnsweringNoChangesNothing) {
  Session s;
  s.platform.Queue(Click(50, 15));  // a change, so the Quit question differs
  s.platform.Queue(Click(90, 15));
  Design before;
  s.platform.Queue(Probe([&] { before = s.ctx->design; }));
  for (const InputBatch& button : {ClickClear(), ClickDevice(), ClickQuit()}) {
    s.platform.Queue(button);
    s.platform.Queue(ClickNo());
  }
  s.Run();
  ASSERT_TRUE(s.script_ended);
  EXPECT_EQ(std::memcmp(&before.Matrix, &s.ctx->design.Matrix, sizeof before.Matrix), 0);
  EXPECT_EQ(std::memcmp(&before.PinModes, &s.ctx->design.PinModes, sizeof before.PinModes), 0);
  EXPECT_EQ(s.ctx->design.DeviceType, 22);
  EXPECT_TRUE(s.ctx->design.Changed);
  EXPECT_FALSE(s.ctx->quit);
}

TEST(EditLoop, ClearDeviceAndPinLabel) {
  Session s;
  s.platform.Queue(Click(50, 15));
  s.platform.Queue(Click(90, 15));
  s.platform.Queue(ClickClear());
  s.ExpectQuestion("Clear Device ?");
  s.platform.Queue(ClickYes());
  s.platform.Queue(Probe([&] {
    EXPECT_EQ(s.ctx->design.PinModes[0][0], pmOpen);
    EXPECT_EQ(s.ctx->design.Matrix[0][10], 1);
    EXPECT_FALSE(s.ctx->design.Changed);
  }));
  s.platform.Queue(ClickPinLabel());  // no question, Changed untouched
  s.platform.Queue(Probe([&] {
    EXPECT_TRUE(s.ctx->design.LabelMode);
    EXPECT_FALSE(s.ctx->design.Changed);
  }));
  for (int i = 0; i < 3; ++i) s.QueueDeviceChange();  // 22 -> 18 -> 14 -> 22
  s.Run();
  EXPECT_EQ(s.ctx->design.DeviceType, 22);
  EXPECT_TRUE(s.ctx->design.LabelMode);  // the device size keeps the label mode
}

TEST(EditLoop, EditIdButtonTakesFourKeys) {
  Session s;
  s.platform.Queue(ClickEditId());
  s.platform.Queue(Keys("AB12"));
  s.Run();
  ASSERT_TRUE(s.script_ended);
  EXPECT_EQ(PackBits(&s.ctx->design.IdBits[0]), 'A');
  EXPECT_EQ(PackBits(&s.ctx->design.IdBits[24]), '2');
  EXPECT_TRUE(s.ctx->design.Changed);
}

// Keys typed while the loop waits are thrown away: they neither act nor
// reach the file-name prompt that a later click opens.
TEST(EditLoop, KeysWhileWaitingNeverReachALaterLineEditor) {
  const auto dir = std::filesystem::temp_directory_path() / ("gds_loop_keys_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    Session s;
    s.platform.Queue(Keys("QZ\r"));
    s.platform.Queue(Then(Keys("WY"), ClickSaveFile()));
    s.platform.Queue(Keys("NAME\r"));
    s.ExpectNotice("File saved OK.");
    s.platform.Queue(ClickOk());
    s.Run();
    EXPECT_TRUE(s.script_ended);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "NAME.GDS"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}

TEST(EditLoop, CloseButtonAsksTheQuitQuestion) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "with changes" : "without changes");
    Session s;
    if (changed) s.platform.Queue(Click(90, 15));
    s.platform.Queue(CloseWindow());
    s.ExpectQuestion(changed ? "Data has changed. QUIT anyway ?" : "QUIT Program ?");
    s.platform.Queue(ClickNo());  // NO keeps the program and the design
    s.platform.Queue(CloseWindow());
    s.platform.Queue(ClickYes());
    s.Run();
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(s.ctx->design.Changed, changed);
  }
}

// A close pressed while a dialog waits is kept until the loop polls again.
TEST(EditLoop, CloseDuringADialogIsAskedAfterIt) {
  Session s;
  s.platform.Queue(ClickClear());
  s.platform.Queue(Then(CloseWindow(), ClickNo()));
  s.ExpectQuestion("QUIT Program ?");
  s.platform.Queue(ClickYes());
  s.Run();
  EXPECT_EQ(s.exit_code, 0);
}

// A press made while the ID entry waited lies where YES will be: it must
// not answer the Quit question that the close button opens afterwards.
TEST(EditLoop, CloseNeverTakesAnEarlierPressAsTheAnswer) {
  Session s;
  s.platform.Queue(ClickEditId());
  s.platform.Queue(Then(Then(ClickYes(), CloseWindow()), Keys("ABCD")));
  s.ExpectQuestion("Data has changed. QUIT anyway ?");
  s.platform.Queue(ClickNo());
  s.Run();
  EXPECT_TRUE(s.script_ended);
  EXPECT_EQ(s.exit_code, -1);
  EXPECT_TRUE(s.ctx->design.Changed);
}

}  // namespace
}  // namespace gds::test
