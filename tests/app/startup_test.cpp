// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown: colour scheme choice, the refusals without a mouse
// or graphics, and what a confirmed Quit leaves.
#include <gtest/gtest.h>

#include "app/session.h"

namespace gds::test {
namespace {

// Compares only the fields named here, so a field added to ColourScheme goes unchecked until it is
// listed too.
bool SameScheme(const ColourScheme& a, const ColourScheme& b) {
  return a.ForeColour == b.ForeColour && a.TextColour == b.TextColour && a.GridColour == b.GridColour &&
         a.FrameColour == b.FrameColour && a.BackColour == b.BackColour && a.ButtonColour == b.ButtonColour;
}

TEST(StartUp, AnMParameterChoosesTheMonochromeScheme) {
  struct Case {
    std::vector<std::string> parameters;
    bool monochrome;
  };
  // The whole parameter must be the single letter M, in either case and at any position: "MM",
  // "-M" and "mono" all keep the colour scheme.
  const Case cases[] = {
      {{}, false},          {{"x"}, false},  {{"mono"}, false}, {{"-M"}, false}, {{"MM"}, false},
      {{""}, false},        {{"M"}, true},   {{"m"}, true},     {{"m", "x"}, true},
      {{"x", "M"}, true},  // after a design file's name as well
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& p : c.parameters) shown += "'" + p + "' ";
    SCOPED_TRACE(shown);
    Session s;
    s.Run(c.parameters);  // the empty script ends the run in the loop
    // A start-up that was refused would return an exit code and leave this false, and the scheme
    // check below would then prove nothing about a running program.
    ASSERT_TRUE(s.script_ended);
    EXPECT_TRUE(SameScheme(s.ctx->scheme, c.monochrome ? kMonochromeScheme : kColourScheme));
  }
}

TEST(StartUp, LeavesAClearedDesignAndTheVisiblePointerConfined) {
  Session s;
  // Checked from inside the loop, because Run returns only after ScriptEnded has unwound
  // RunProgram.
  s.platform.Queue(Probe([&] {
    EXPECT_EQ(s.platform.Mouse().VisibilityLevel(), 0);
    EXPECT_TRUE(s.platform.GraphicsOpen());
  }));
  // Aims at the last pixel of a 640 by 480 screen; the pointer must stop short of it, at 630, 465.
  s.platform.Queue({InputEvent{InputEvent::Kind::Move, 639, 479}});
  s.Run();
  ASSERT_TRUE(s.script_ended);
  const Design& d = s.ctx->design;
  EXPECT_EQ(d.DeviceType, 22);
  EXPECT_FALSE(d.LabelMode);
  EXPECT_FALSE(d.Changed);
  // A cleared matrix holds 1 in every cell, not 0.
  for (int r = 0; r < kMaxPins; ++r) {
    for (int c = 0; c < kMaxPins; ++c) EXPECT_EQ(d.Matrix[r][c], 1);
  }
  EXPECT_EQ(s.platform.Mouse().X(), 630);
  EXPECT_EQ(s.platform.Mouse().Y(), 465);
}

TEST(StartUp, WithoutAMouseEndsBeforeGraphicsOpen) {
  Session s;
  s.platform.SetMousePresent(false);
  s.Run();
  // exit_code starts at -1, so a 1 can only have been returned by RunProgram.
  EXPECT_EQ(s.exit_code, 1);
  // The count also catches graphics opened and closed again before the end.
  EXPECT_EQ(s.platform.GraphicsOpenCount(), 0);
  ASSERT_EQ(s.platform.ConsoleErr().size(), 1u);
  EXPECT_EQ(s.platform.ConsoleErr()[0], "No mouse detected. This program requires a mouse for operation.");
}

TEST(StartUp, WithoutGraphicsGivesBothLinesAndExitCodeOne) {
  Session s;
  s.platform.FailGraphics(-2);
  s.Run();
  EXPECT_EQ(s.exit_code, 1);
  ASSERT_EQ(s.platform.ConsoleErr().size(), 2u);
  EXPECT_EQ(s.platform.ConsoleErr()[0], "Graphics initialisation error : " + s.platform.GraphErrorText(-2));
  EXPECT_EQ(s.platform.ConsoleErr()[1], "This program requires VGA graphics.");
  EXPECT_TRUE(s.platform.ConsoleOut().empty());
}

TEST(Shutdown, ConfirmedQuitEndsNormallyEvenWithUnsavedChanges) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "with changes" : "without changes");
    Session s;
    if (changed) s.platform.Queue(Click(50, 15));  // left pin 0
    s.platform.Queue(ClickQuit());
    // Queued between the two clicks, so the probe looks while the question still awaits its
    // answer.
    s.ExpectQuestion(changed ? "Data has changed. QUIT anyway ?" : "QUIT Program ?");
    s.platform.Queue(ClickYes());
    s.Run();
    EXPECT_FALSE(s.script_ended);
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_FALSE(s.platform.GraphicsOpen());
    ASSERT_EQ(s.platform.ConsoleOut().size(), 1u);
    EXPECT_EQ(s.platform.ConsoleOut()[0], "Normal program termination.");
    // Quitting leaves the flag as it was: confirming does not mark the changes as saved.
    EXPECT_EQ(s.ctx->design.Changed, changed);
  }
}

}  // namespace
}  // namespace gds::test
