// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse layer over the driver, on the headless platform: the driver's
// properties that the editor relies on, and one driver call per operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/mouse.h"
#include "pc/headless/headless_platform.h"

namespace gds {
namespace {

// Counts driver calls: each one takes in pending input exactly once first.
class CountingPlatform : public HeadlessPlatform {
 public:
  // Non-idle pumps since construction; nothing sets it back, so a test that measures one operation
  // needs a fresh platform.
  int calls = 0;

 protected:
  // A poll that finds nothing pumps a second time with idle set, to bring in the next batch.
  // Leaving that pump out keeps the count at one per driver call. The base still has to run, or
  // queued batches would never arrive.
  void PumpEvents(bool idle) override {
    if (!idle) ++calls;
    HeadlessPlatform::PumpEvents(idle);
  }
};


// The move comes first so that the press is recorded at (x, y), and the release ends the batch so
// that no button stays held for later reads.
InputBatch PressAt(int x, int y, int button) {
  return {MoveEvent(x, y), ButtonEvent(InputEvent::Kind::Press, button), ButtonEvent(InputEvent::Kind::Release, button)};
}

struct Pointer {
  uint16_t x, y;
};
// Takes two driver calls, x before y. Neither is a poll that brings in a batch, so both
// coordinates belong to the same pointer position.
Pointer Where(Platform& platform) { return {MouseX(platform), MouseY(platform)}; }

// Delivers the next scripted batch, as a waiting loop's idle poll does.
void Deliver(HeadlessPlatform& platform) { EXPECT_FALSE(platform.KeyAvailable()); }

TEST(MouseReset, AnswersWhetherADriverIsThere) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "driver" : "no driver");
    HeadlessPlatform platform;
    platform.SetMousePresent(present);
    EXPECT_EQ(MouseReset(platform), present);
  }
}

// The registers are passed straight to the driver with four different values, so one that was
// overwritten or swapped would show.
TEST(MouseReset, WithoutADriverEveryOtherCallDoesNothing) {
  HeadlessPlatform platform;
  platform.SetMousePresent(false);
  ASSERT_FALSE(MouseReset(platform));
  MouseShow(platform, true);
  MouseXRange(platform, 10, 20);
  MouseRegisters regs{3, 0x1111, 0x2222, 0x3333};
  platform.MouseDriverCall(regs);
  EXPECT_EQ(regs.ax, 3);
  EXPECT_EQ(regs.bx, 0x1111);
  EXPECT_EQ(regs.cx, 0x2222);
  EXPECT_EQ(regs.dx, 0x3333);
  EXPECT_FALSE(platform.Mouse().PointerVisible());
}

// Each setting is moved away from its reset state first: pointer shown, limits narrowed, one press
// counted but not yet queried. The second reset then has something to undo.
TEST(MouseReset, RestoresHiddenPointerFullScreenLimitsAndClearsCounts) {
  HeadlessPlatform platform;
  ASSERT_TRUE(MouseReset(platform));
  MouseShow(platform, true);
  MouseXRange(platform, 100, 200);
  MouseYRange(platform, 100, 200);
  platform.Queue(PressAt(150, 150, 0));
  Deliver(platform);

  ASSERT_TRUE(MouseReset(platform));
  EXPECT_FALSE(platform.Mouse().PointerVisible());
  // A click poll that finds no press is idle and takes the next batch; with the script used up it
  // would throw ScriptEnded instead of returning false.
  platform.QueueEmpty();
  EXPECT_FALSE(MouseClicked(platform, 0)) << "a press before the reset is forgotten";
  // Both coordinates lie beyond the old limit of 200, so they come back whole only if the reset
  // widened the ranges again.
  platform.Queue({MoveEvent(639, 479)});
  Deliver(platform);
  EXPECT_EQ(MouseX(platform), 639);
  EXPECT_EQ(MouseY(platform), 479);
}

// The shows and hides act like a counter that a reset sets to -1 and that shows the pointer at 0.
// For "shhss" it runs 0, -1, -2, -1, 0, so the pointer ends visible; for "ss" it stops at 0
// instead of reaching 1, which is why "ssh" ends hidden.
TEST(MouseShow, HideAndShowNestAndShowStopsAtVisible) {
  struct Case {
    const char* calls;  // after a reset: 's' show, 'h' hide
    bool visible;
  };
  const Case cases[] = {
      {"", false},        // a reset leaves it one below visible
      {"s", true},        //
      {"sh", false},      //
      {"shhs", false},    // from visible, hide, hide, show: still hidden
      {"shhss", true},    // and one more show makes it visible
      {"ss", true},       // a show at visible is not saved up...
      {"ssh", false},     // ...so one hide is enough to hide it again
      {"sssshs", true},   //
      {"hhhsss", false},  // three below visible before the shows
      {"hhhssss", true},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("calls \"") + c.calls + "\"");
    HeadlessPlatform platform;
    ASSERT_TRUE(MouseReset(platform));
    for (const char* p = c.calls; *p != '\0'; ++p) MouseShow(platform, *p == 's');
    EXPECT_EQ(platform.Mouse().PointerVisible(), c.visible);
  }
}

// Each axis is limited on its own and the limits themselves are allowed: a move to (5000, -40)
// ends at (630, 0), while (630, 465) stays as it is.
TEST(MouseRange, PositionsStayWithinTheLimits) {
  struct Case {
    const char* what;
    int move_x, move_y;
    Pointer expected;
  };
  const Case cases[] = {
      {"inside", 300, 200, {300, 200}},
      {"on the limits", 630, 465, {630, 465}},
      {"past the limits", 639, 479, {630, 465}},
      {"far off the window", 5000, -40, {630, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform platform;
    ASSERT_TRUE(MouseReset(platform));
    MouseXRange(platform, 0, 630);
    MouseYRange(platform, 0, 465);
    platform.Queue({MoveEvent(c.move_x, c.move_y)});
    Deliver(platform);
    const Pointer at = Where(platform);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

// No move event follows the range calls, so setting a range must itself pull the pointer in.
TEST(MouseRange, LimitsSetWhileThePointerIsOutsideBringItIn) {
  HeadlessPlatform platform;
  ASSERT_TRUE(MouseReset(platform));
  platform.Queue({MoveEvent(639, 479)});
  Deliver(platform);
  MouseXRange(platform, 0, 630);
  MouseYRange(platform, 0, 465);
  Pointer at = Where(platform);
  EXPECT_EQ(at.x, 630);
  EXPECT_EQ(at.y, 465);

  // Limits given the wrong way round mean the same range.
  MouseXRange(platform, 200, 100);
  MouseYRange(platform, 50, 40);
  // The pointer stood at (630, 465), above both new ranges, so it lands on their upper ends: 200
  // from 100 to 200, and 50 from 40 to 50.
  at = Where(platform);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 50);
}

TEST(MousePressInfo, CountsPressesSinceTheLastQueryWithTheLastPressPosition) {
  HeadlessPlatform platform;
  ASSERT_TRUE(MouseReset(platform));
  // The closing move parts the pointer from the last press, so the query's (30, 40) cannot be
  // mistaken for the current position (50, 60).
  platform.Queue(Then(Then(PressAt(10, 20, 0), PressAt(30, 40, 0)), {MoveEvent(50, 60)}));
  Deliver(platform);

  uint16_t count = 0, x = 0, y = 0;
  MousePressInfo(platform, 0, count, x, y);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(x, 30) << "the last press, not where the pointer is now";
  EXPECT_EQ(y, 40);
  EXPECT_EQ(MouseX(platform), 50);

  platform.QueueEmpty();
  MousePressInfo(platform, 0, count, x, y);
  EXPECT_EQ(count, 0) << "the query set the count back to zero";
  EXPECT_EQ(x, 30) << "the last press position is kept";
  EXPECT_EQ(y, 40);
}

TEST(MousePressInfo, ButtonsAreCountedApartAndReportedDownWhileHeld) {
  HeadlessPlatform platform;
  ASSERT_TRUE(MouseReset(platform));
  // Neither press is released, so both buttons are still down when the state is read.
  platform.Queue({MoveEvent(5, 6), ButtonEvent(InputEvent::Kind::Press, 1), MoveEvent(7, 8), ButtonEvent(InputEvent::Kind::Press, 2)});
  Deliver(platform);

  uint16_t buttons = 0, x = 0, y = 0;
  MouseState(platform, buttons, x, y);
  // Bit n stands for button n: buttons 1 and 2 give 0b010 | 0b100.
  EXPECT_EQ(buttons, 0b110);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);

  platform.QueueEmpty();
  EXPECT_FALSE(MouseClicked(platform, 0)) << "right and middle presses never count for the left button";
  uint16_t count = 0;
  // Reading the state did not use up the counts, and neither did the query for button 0, so this
  // press is still there. Its position is (5, 6), where button 1 went down, although the pointer
  // has since moved to (7, 8).
  MousePressInfo(platform, 1, count, x, y);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  MousePressInfo(platform, 2, count, x, y);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x, 7);
}

// A successful poll clears the whole count, so two presses between polls give one true answer, not
// two. It is not idle either, so it leaves the queue alone, and the empty batch queued next serves
// the poll that finds nothing.
TEST(MouseClicked, ReportsEachRunOfPressesOnce) {
  CountingPlatform platform;
  ASSERT_TRUE(MouseReset(platform));
  platform.Queue(Then(PressAt(1, 1, 0), PressAt(2, 2, 0)));  // two presses between polls
  Deliver(platform);
  EXPECT_TRUE(MouseClicked(platform, 0));
  platform.QueueEmpty();
  EXPECT_FALSE(MouseClicked(platform, 0));
  platform.Queue(PressAt(3, 3, 0));
  EXPECT_FALSE(MouseClicked(platform, 0)) << "a poll that found nothing takes in the next batch afterwards";
  EXPECT_TRUE(MouseClicked(platform, 0));
}

// Holds for operations that answer from the driver as well as those that only set something.
// MouseClicked therefore has to learn of a press and clear the count in a single call.
TEST(MouseLayer, EveryOperationIsOneDriverCall) {
  struct Case {
    const char* what;
    void (*run)(Platform&);
  };
  const Case cases[] = {
      {"MouseReset", [](Platform& p) { MouseReset(p); }},
      {"MouseShow", [](Platform& p) { MouseShow(p, true); }},
      {"MouseState",
       [](Platform& p) {
         uint16_t b, x, y;
         MouseState(p, b, x, y);
       }},
      {"MouseX", [](Platform& p) { MouseX(p); }},
      {"MouseY", [](Platform& p) { MouseY(p); }},
      {"MouseXRange", [](Platform& p) { MouseXRange(p, 0, 630); }},
      {"MouseYRange", [](Platform& p) { MouseYRange(p, 0, 465); }},
      {"MousePressInfo",
       [](Platform& p) {
         uint16_t c, x, y;
         MousePressInfo(p, 0, c, x, y);
       }},
      {"MouseClicked", [](Platform& p) { MouseClicked(p, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new platform per case starts the count at zero, and no reset is made beforehand because it
    // would be counted too.
    CountingPlatform platform;
    // Feeds the idle pump of an operation that finds no press, which would otherwise end the
    // script with an exception.
    platform.QueueEmpty();
    c.run(platform);
    EXPECT_EQ(platform.calls, 1);
  }
}

}  // namespace
}  // namespace gds
