// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed panels: button bar, status line, ID and device panel.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "support/ui_run.h"
#include "ui/screen.h"
#include "ui_test_util.h"

namespace gds::test {
namespace {

// Spreads each character over eight entries of IdBits, lowest bit first: 'A' (0x41) in position 0
// sets IdBits[0] and IdBits[6] and clears the other six. The parameter accepts only arrays of five
// chars, and the fifth, the terminator of a literal, is not stored.
void SetId(Design& design, const char (&id)[5]) {
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (static_cast<uint8_t>(id[k]) >> b) & 1;
  }
}

class PanelTest : public ::testing::TestWithParam<NamedScheme> {
 protected:
  // Clears the screen to the scheme's own background before a test draws, so the pixels expected
  // as R::Back have a known colour in both schemes.
  PanelTest() : run(GetParam().scheme) { Blank(run.Screen(), GetParam().scheme); }
  const ColourScheme& Scheme() const { return GetParam().scheme; }
  UiRun run;
};

TEST_P(PanelTest, ButtonsAreFramedAndFilledWithGapsBetween) {
  DrawControlPanel(run.Ctx());
  const Canvas& screen = run.Screen();
  // Corners count as part of a button: Read covers x 0 to 120 and y 400 to 435, the gap is x 121
  // to 124, and Program starts at 125. The lower row covers y 445 to 479, which ends on the last
  // screen line.
  ExpectPixels(screen, Scheme(),
               {
                   {0, 400, R::Fore, "top-left corner of Read"},
                   {1, 401, R::Button, "fill of Read"},
                   {120, 435, R::Fore, "bottom-right corner of Read"},
                   {121, 420, R::Back, "gap after Read"},
                   {124, 420, R::Back, "gap before Program"},
                   {125, 400, R::Fore, "frame of Program"},
                   {126, 401, R::Button, "fill of Program"},
                   {0, 436, R::Back, "between the rows"},
                   {0, 444, R::Back, "between the rows"},
                   {0, 445, R::Fore, "top-left corner of Load File"},
                   {1, 446, R::Button, "fill of Load File"},
                   {120, 479, R::Fore, "bottom-right corner of Load File"},
                   {500, 445, R::Fore, "frame of Quit"},
                   {501, 446, R::Button, "fill of Quit"},
                   {620, 479, R::Fore, "bottom-right corner of Quit"},
                   {621, 420, R::Back, "right of Edit ID"},
                   {639, 460, R::Back, "right of Quit"},
               });
  // Every button is filled, not just the first of each row.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("column " + std::to_string(k));
    // Columns repeat every 125 pixels, so k = 4 checks the fill at x 501 and the right edge at x
    // 620.
    ExpectPixels(screen, Scheme(),
                 {{125 * k + 1, 401, R::Button, "top fill"},
                  {125 * k + 1, 446, R::Button, "bottom fill"},
                  {125 * k + 120, 418, R::Fore, "top right edge"},
                  {125 * k + 120, 462, R::Fore, "bottom right edge"}});
  }
}

// Draws the two states one after the other on the same screen, because a leftover can only show
// when the second text has to replace the first.
TEST_P(PanelTest, StatusLineLeavesNoTraceOfTheLongerText) {
  Design& design = run.Ctx().design;
  design.Changed = false;
  DrawStatus(run.Ctx());
  design.Changed = true;
  DrawStatus(run.Ctx());

  // This screen has only ever held the second state, so any pixel surviving from the first draw
  // appears as a difference.
  UiRun fresh(Scheme());
  Blank(fresh.Screen(), Scheme());
  fresh.Ctx().design.Changed = true;
  DrawStatus(fresh.Ctx());
  EXPECT_EQ(FirstDifference(run.Screen(), fresh.Screen()), "");

  // Comparing two runs would also pass if both drew the same wrong text, so the wording, font and
  // position are checked against a canvas drawn by hand.
  Canvas expected;
  Blank(expected, Scheme());
  expected.SetColor(ColourOf(Scheme(), R::Text));
  expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  expected.OutTextXY(420, 200, "Status : Changed");
  EXPECT_EQ(FirstDifference(run.Screen(), expected, 420, 200, 639, 240), "");
}

// Runs each PanelTest once per scheme, with the scheme's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Schemes, PanelTest, ::testing::ValuesIn(kSchemes), SchemeName);

// The ID and device panel shows the ID's four characters as stored and the
// chip's name; what it held before is erased.
struct PanelTextCase {
  const char* what;
  // Wide enough for 278, whose low byte is 22 (278 - 256), so a lookup that narrowed the size to a
  // byte would wrongly report ispGDS22.
  int16_t device_type;
  char id[5];
  std::string id_text;  // what the panel should show
  const char* device_text;
};

TEST(IdAndDevicePanel, ShowsTheStoredIdAndTheChipName) {
  const PanelTextCase cases[] = {
      {"letters and digits", 22, "AB12", "ID : AB12", "Device : ispGDS22"},
      {"cleared ID: four code-0 characters draw nothing", 18, {0, 0, 0, 0, 0}, "ID : ", "Device : ispGDS18"},
      {"14 pins", 14, "Zz9?", "ID : Zz9?", "Device : ispGDS14"},
      {"a size no chip has", 99, "WWWW", "ID : WWWW", "Device : Unknown"},
      {"a size past a byte is not taken for 22", 278, "WWWW", "ID : WWWW", "Device : Unknown"},
  };
  for (const PanelTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    UiRun run;
    Design& design = run.Ctx().design;
    design.DeviceType = c.device_type;
    SetId(design, c.id);
    // Something for the panel to erase first.
    Canvas& screen = run.Screen();
    // The diagonal joins opposite corners of the rectangle compared below, so an area the panel
    // fails to erase along it is noticed.
    screen.SetColor(9);
    screen.Line(420, 250, 639, 350);

    DrawControlPanel(run.Ctx());

    Canvas expected;
    Blank(expected, kColourScheme);
    expected.SetColor(kColourScheme.TextColour);
    expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
    expected.OutTextXY(465, 300, c.id_text);
    expected.OutTextXY(425, 250, c.device_text);
    // Only the text area is compared, since DrawControlPanel also draws the buttons from y 400
    // down, which the expected canvas lacks.
    EXPECT_EQ(FirstDifference(screen, expected, 420, 250, 639, 350), "");
  }
}

// The title's third line names the cable the device commands use; a
// description too long for the space right of x 410 is cut short with "...".

TEST(Title, NamesTheCableWithinTheScreen) {
  const std::string cases[] = {"Cable: simulated ispGDS22", "Cable: no parallel port",
                               "Cable: /dev/parport0, /dev/parport1, /dev/parport2"};
  for (const std::string& description : cases) {
    SCOPED_TRACE(description);
    HeadlessPlatform platform;
    auto ctx = std::make_unique<UiContext>(platform);
    ctx->cable_line = description;
    DrawTitle(*ctx);

    Canvas expected;
    Blank(expected, kColourScheme);
    expected.SetColor(kColourScheme.TextColour);
    expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
    expected.OutTextXY(415, 0, "Vantrel Editor/Prog.");
    expected.OutTextXY(415, 25, "v1.0");
    // The smaller size must be set before the measuring below, as the cable line's width is judged
    // in the style it is drawn in.
    expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
    std::string shown = description;
    // The room is 230 pixels, x 410 to 639. A description of exactly 230 stays whole; a wider one
    // loses characters from its end until the rest fits together with the dots.
    if (expected.TextWidth(shown) > 230) {
      while (expected.TextWidth(shown + "...") > 230) shown.pop_back();
      shown += "...";
    }
    ASSERT_LE(expected.TextWidth(shown), 230);
    expected.OutTextXY(410, 50, shown);
    // The whole screen is compared, so a cable line running past its space or a stray pixel
    // elsewhere fails too.
    EXPECT_EQ(FirstDifference(platform.Graphics(), expected), "") << "expected \"" << shown << "\"";
  }
}

}  // namespace
}  // namespace gds::test
