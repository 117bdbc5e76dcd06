// SPDX-License-Identifier: GPL-3.0-or-later
// Whole screens compared pixel for pixel with reference images kept beside
// this file. A missing reference is written and the test fails: look at it,
// then commit it.
#include <gtest/gtest.h>

#include <string>

#include "support/clicks.h"
#include "support/golden_image.h"
#include "support/ui_run.h"
#include "ui/dialogs.h"
#include "ui/help.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds::test {
namespace {

::testing::AssertionResult MatchesReference(const Canvas& canvas, const std::string& name) {
  // Puts a design into a fixed state, draws a whole screen and hands the canvas to the image
  // comparison under a name of its own. Plain screens are compared once the drawing call has
  // returned. Dialogs give the panel back or move on when answered, so their screens are compared
  // by a probe that runs while the dialog waits, just ahead of the input that ends it.
  return MatchesReferenceImage(canvas, GDS_UI_REFERENCE_DIR, GDS_UI_OUTPUT_DIR, name);
}

TEST(ScreenGolden, StartScreenColour) {
  UiRun run;
  DrawStartScreen(run.Ctx());
  EXPECT_TRUE(MatchesReference(run.Screen(), "start_colour"));
}

TEST(ScreenGolden, StartScreenMonochrome) {
  UiRun run(kMonochromeScheme);
  DrawStartScreen(run.Ctx());
  EXPECT_TRUE(MatchesReference(run.Screen(), "start_monochrome"));
}

TEST(ScreenGolden, FourteenPinsWithSignalLabels) {
  UiRun run;
  // The size and the label mode go in before the drawing, which reads them from the design.
  run.Ctx().design.DeviceType = 14;
  run.Ctx().design.LabelMode = true;
  DrawStartScreen(run.Ctx());
  EXPECT_TRUE(MatchesReference(run.Screen(), "pins14_signal_labels"));
}

// Every pin mode on both sides, a few connections, an ID and the changed
// status, on the 18-pin chip.
TEST(ScreenGolden, EveryPinModeAndSomeConnections) {
  UiRun run;
  UiContext& ctx = run.Ctx();
  ctx.design.DeviceType = 18;
  DrawStartScreen(ctx);
  for (int pin = 0; pin < 9; ++pin) {
    // Nine pins are more than there are modes, so the remainder runs through all of them on each
    // side. The shift by 3 gives a left pin and the bottom pin of the same index different modes.
    ctx.design.PinModes[0][pin] = static_cast<uint8_t>(pin % kPinModeCount);
    ctx.design.PinModes[1][pin] = static_cast<uint8_t>((pin + 3) % kPinModeCount);
    // A zero byte is a connection. Doubling modulo 9 puts one in each row and each column: row 4
    // gets column 8, row 5 column 1. The two corners set below give rows 0 and 8 a second one.
    ctx.design.Matrix[pin][(pin * 2) % 9] = 0;
  }
  ctx.design.Matrix[0][8] = 0;
  ctx.design.Matrix[8][0] = 0;
  const char* id = "AB12";
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) ctx.design.IdBits[8 * k + b] = (id[k] >> b) & 1;
  }
  ctx.design.Changed = true;
  DrawControlPanel(ctx);
  DrawMatrix(ctx);
  EXPECT_TRUE(MatchesReference(run.Screen(), "pin_modes_18"));
}

TEST(ScreenGolden, QuestionAndNoticeOnTheMessageBar) {
  UiRun run;
  DrawStartScreen(run.Ctx());
  bool looked = false;
  run.platform.Queue(Then(Probe([&] {
                            looked = true;
                            EXPECT_TRUE(MatchesReference(run.Screen(), "question"));
                          }),
                          ClickNo()));
  AskYesNo(run.Ctx(), "Changing device size will clear data, continue ?");
  // Queued only after the question has returned, so each dialog meets its own batch.
  run.platform.Queue(Then(Probe([&] { EXPECT_TRUE(MatchesReference(run.Screen(), "notice")); }), ClickOk()));
  ShowNotice(run.Ctx(), "No RIZ Idavavariz or ISP cable is attached.");
  EXPECT_TRUE(looked);
}

TEST(ScreenGolden, LineEditorAndIdEntry) {
  UiRun run;
  DrawStartScreen(run.Ctx());
  run.platform.QueueEmpty();  // the poll of the editor's opening key flush
  run.platform.Queue(Keys("DESIGNS/Filter_01"));
  run.platform.Queue(Then(Probe([&] { EXPECT_TRUE(MatchesReference(run.Screen(), "line_editor")); }), Keys("\r")));
  ReadLine(run.Ctx(), "Filename (no .EXT) : ", 25);
  run.platform.QueueEmpty();
  // Two of the four characters, so the picture shows filled and empty cells together. The last two
  // keys follow the probe and end the entry.
  run.platform.Queue(Keys("Q7"));
  run.platform.Queue(Then(Probe([&] { EXPECT_TRUE(MatchesReference(run.Screen(), "id_entry")); }), Keys("x!")));
  EditId(run.Ctx(), run.Ctx().design);
}

TEST(ScreenGolden, HelpInBothSchemes) {
  for (const bool monochrome : {false, true}) {
    UiRun run(monochrome ? kMonochromeScheme : kColourScheme);
    // Has to be set before DrawHelp, which puts the line on the help screen.
    run.Ctx().cable_line = "Cable: simulated ispGDS22";
    DrawStartScreen(run.Ctx());
    DrawHelp(run.Ctx());
    EXPECT_TRUE(MatchesReference(run.Screen(), monochrome ? "help_monochrome" : "help_colour"));
  }
}

// Letters of Latin-1 in the ID panel and in a typed file name, drawn with
// their accents.
TEST(ScreenGolden, Latin1InTheIdAndAFileName) {
  UiRun run;
  DrawStartScreen(run.Ctx());
  const char* id = "\xC9\xE7\xF1\xF8";
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) run.Ctx().design.IdBits[8 * k + b] = (static_cast<uint8_t>(id[k]) >> b) & 1;
  }
  run.platform.QueueEmpty();
  // A hex escape takes in as many hex digits as follow it; it stops after E9 because s is not one.
  run.platform.Queue(Keys("D\xE9sign_\xFC\xC5"));
  run.platform.Queue(Then(Probe([&] {
                            // The ID was put into the design after the start screen was drawn, so
                            // the panel is drawn again here, while the name is still on the bar,
                            // and one picture covers both.
                            DrawControlPanel(run.Ctx());
                            EXPECT_TRUE(MatchesReference(run.Screen(), "latin1_id_and_name"));
                          }),
                          Keys("\r")));
  ReadLine(run.Ctx(), "Filename (no .EXT) : ", 25);
}

}  // namespace
}  // namespace gds::test
