// SPDX-License-Identifier: GPL-3.0-or-later
// Stroked text: the Hershey parser, text metrics, vertical text, and the
// fit of every text the screens draw at its real place and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "canvas_golden.h"
#include "pc/gfx/canvas.h"
#include "pc/gfx/stroke_font.h"

namespace gds {
namespace {

struct Ink {
  int count = 0;
  int min_x = 1 << 20, min_y = 1 << 20, max_x = -1, max_y = -1;
};

// Ink (non-zero pixels) within a window of the screen.
Ink FindInk(const Canvas& c, int x1 = 0, int y1 = 0, int x2 = kScreenWidth - 1,
            int y2 = kScreenHeight - 1) {
  Ink ink;
  for (int y = std::max(y1, 0); y <= std::min(y2, kScreenHeight - 1); ++y) {
    for (int x = std::max(x1, 0); x <= std::min(x2, kScreenWidth - 1); ++x) {
      if (c.ScreenPixel(x, y) == 0) continue;
      ++ink.count;
      ink.min_x = std::min(ink.min_x, x);
      ink.min_y = std::min(ink.min_y, y);
      ink.max_x = std::max(ink.max_x, x);
      ink.max_y = std::max(ink.max_y, y);
    }
  }
  return ink;
}

const char* FontName(FontId f) { return f == FontId::Small ? "small" : "triplex"; }

// --- parser

// The two forms a glyph comes in: on one line, or wrapped over several.
constexpr std::string_view kOneLine =
    "12345  1JZ\n"
    "12345  6MWRFRT RRYRZ\n"
    "12345  3JJNFVF\n";
constexpr std::string_view kWrapped =
    "12345  1JZ\r\n"
    "12345  6MWRF\r\n"
    "RT R\r\n"
    "RYRZ\r\n"
    "12345  3JJNFVF";

TEST(FontParser, ReadsGlyphsOnOneLineOrWrappedAlike) {
  for (std::string_view text : {kOneLine, kWrapped}) {
    const StrokeFont font = ParseHersheyFont(text);
    const StrokeGlyph& space = font.glyphs[' '];
    EXPECT_TRUE(space.defined);
    EXPECT_EQ(space.count, 0u);
    EXPECT_EQ(font.Advance(' '), 16);

    const StrokeGlyph& bang = font.glyphs['!'];
    ASSERT_TRUE(bang.defined);
    EXPECT_EQ(bang.left, -5);
    EXPECT_EQ(bang.right, 5);
    ASSERT_EQ(bang.count, 5u);
    const StrokePoint* p = &font.points[bang.first];
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, -12);
    EXPECT_EQ(p[1].y, 2);
    EXPECT_TRUE(p[2].pen_up);
    EXPECT_EQ(p[3].y, 7);
    EXPECT_EQ(p[4].y, 8);
    EXPECT_EQ(font.top, -12);
    EXPECT_EQ(font.bottom, 8);

    // Bounds "JJ" put the right edge left of the ink; the advance is
    // widened so the next character does not overprint it.
    const StrokeGlyph& quote = font.glyphs['"'];
    ASSERT_TRUE(quote.defined);
    EXPECT_EQ(quote.left, -8);
    EXPECT_EQ(quote.right, 8);
    EXPECT_FALSE(font.glyphs['#'].defined);
    EXPECT_EQ(font.Advance('#'), 16);
  }
}

TEST(FontParser, SurvivesMalformedText) {
  const std::string_view cases[] = {
      "",
      "\n\n\n",
      "short\n",
      "12345abcRRRR\n",            // count is not a number
      "12345999JZRFRT\n",          // promises more pairs than there are
      "12345  0JZ\n12345  2JZ",    // no bound pair; pairs cut off
      std::string_view("12345  2J\0RF", 12),
  };
  for (std::string_view text : cases) {
    const StrokeFont font = ParseHersheyFont(text);
    for (const StrokeGlyph& g : font.glyphs) {
      if (!g.defined) continue;
      EXPECT_LE(g.first + g.count, font.points.size());
      EXPECT_GE(g.right, g.left);
    }
  }
}

// The printable characters of ASCII and of Latin-1; the two spaces (32
// and the no-break space 160) are the only ones without ink.
bool Printable(int code) { return (code >= 32 && code <= 126) || (code >= 160 && code <= 255); }
bool Blank(int code) { return code == 32 || code == 160; }

TEST(BuiltinFonts, DefineThePrintableCharactersOfAsciiAndLatin1Only) {
  for (FontId id : {FontId::Small, FontId::Triplex}) {
    SCOPED_TRACE(FontName(id));
    const StrokeFont& font = BuiltinFont(id);
    for (int code = 0; code < 256; ++code) {
      const StrokeGlyph& g = font.glyphs[static_cast<size_t>(code)];
      EXPECT_EQ(g.defined, Printable(code)) << code;
      if (Printable(code) && !Blank(code)) {
        EXPECT_GT(g.count, 0u) << code;
        EXPECT_GT(g.right, g.left) << code;
      }
    }
  }
}

// An accented letter is its base letter with more strokes: where the base
// has ink, so has the accented one, and it has ink the base has not.
TEST(BuiltinFonts, AccentedLettersAreTheirBaseLetterWithTheAccent) {
  struct Case {
    unsigned char accented;
    char base;
  };
  const Case cases[] = {{0xC0, 'A'}, {0xC5, 'A'}, {0xC7, 'C'}, {0xC9, 'E'}, {0xD1, 'N'}, {0xD6, 'O'},
                        {0xDC, 'U'}, {0xE0, 'a'}, {0xE7, 'c'}, {0xE9, 'e'}, {0xF1, 'n'}, {0xF6, 'o'},
                        {0xFC, 'u'}, {0xFF, 'y'}};
  for (FontId id : {FontId::Small, FontId::Triplex}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(FontName(id)) + " " + std::to_string(k.accented));
      Canvas base, accented;
      for (Canvas* c : {&base, &accented}) {
        c->SetColor(15);
        c->SetTextStyle(id, TextDirection::Horizontal, 8);
      }
      base.OutTextXY(20, 20, std::string(1, k.base));
      accented.OutTextXY(20, 20, std::string(1, static_cast<char>(k.accented)));
      EXPECT_EQ(base.TextWidth(std::string(1, k.base)),
                accented.TextWidth(std::string(1, static_cast<char>(k.accented))));
      int extra = 0;
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
          if (base.ScreenPixel(x, y) != 0) {
            ASSERT_NE(accented.ScreenPixel(x, y), 0) << x << "," << y;
          }
          if (base.ScreenPixel(x, y) == 0 && accented.ScreenPixel(x, y) != 0) ++extra;
        }
      }
      EXPECT_GE(extra, 3);
    }
  }
}

// --- metrics

TEST(TextMetrics, HeightIsFixedPerSizeAndBothGrowWithSize) {
  for (FontId id : {FontId::Small, FontId::Triplex}) {
    SCOPED_TRACE(FontName(id));
    Canvas c;
    int last_width = 0, last_height = 0;
    for (int size = 1; size <= 10; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      c.SetTextStyle(id, TextDirection::Horizontal, size);
      const int height = c.TextHeight("Ag/");
      EXPECT_EQ(c.TextHeight(""), height);
      EXPECT_EQ(c.TextHeight("x"), height);
      EXPECT_GT(height, last_height);
      const int width = c.TextWidth("Read");
      EXPECT_GT(width, last_width);
      c.SetTextStyle(id, TextDirection::Vertical, size);
      EXPECT_EQ(c.TextWidth("Read"), width);
      EXPECT_EQ(c.TextHeight("Read"), height);
      last_width = width;
      last_height = height;
    }
  }
}

TEST(TextMetrics, UndefinedCharactersDrawNothingAndAdvanceLikeASpace) {
  Canvas c;
  for (FontId id : {FontId::Small, FontId::Triplex}) {
    c.SetTextStyle(id, TextDirection::Horizontal, 3);
    EXPECT_EQ(c.TextWidth(std::string(4, '\0')), c.TextWidth("    "));
    EXPECT_EQ(c.TextWidth("\x7f\x80\x9f"), c.TextWidth("   "));
    EXPECT_EQ(c.TextWidth(""), 0);
    c.OutTextXY(10, 10, std::string("\0\x01\x1f\x7f\x80\x9f\xa0", 7));
  }
  EXPECT_EQ(FindInk(c).count, 0);
}

TEST(TextMetrics, EveryGlyphStaysInsideItsBoxWithCapitalsNearTheTop) {
  std::string all;
  for (int code = 33; code <= 255; ++code) {
    if (Printable(code) && !Blank(code)) all += static_cast<char>(code);
  }
  for (FontId id : {FontId::Small, FontId::Triplex}) {
    for (int size = 1; size <= 10; ++size) {
      SCOPED_TRACE(std::string(FontName(id)) + " size " + std::to_string(size));
      Canvas c;
      c.SetColor(15);
      c.SetTextStyle(id, TextDirection::Horizontal, size);
      const int h = c.TextHeight("E");
      c.OutTextXY(20, 20, "E");
      const int cap_top = FindInk(c).min_y - 20;
      EXPECT_GE(cap_top, 1);
      EXPECT_LE(cap_top, h / 5);
      for (size_t i = 0; i < all.size(); i += 5) {
        const std::string chunk = all.substr(i, 5);
        SCOPED_TRACE(chunk);
        c.ClearDevice();
        const int x = 20, y = 20, w = c.TextWidth(chunk);
        c.OutTextXY(x, y, chunk);
        const Ink ink = FindInk(c);
        ASSERT_GT(ink.count, 0);
        EXPECT_GE(ink.min_x, x);
        EXPECT_GE(ink.min_y, y);
        EXPECT_LE(ink.max_x, x + w - 1);
        EXPECT_LE(ink.max_y, y + h - 1);
      }
    }
  }
}

struct TurnCase {
  FontId font;
  int size;
  const char* text;
};

TEST(VerticalText, IsTheHorizontalTextTurnedAQuarterAnticlockwise) {
  const TurnCase cases[] = {
      {FontId::Small, 5, "OPEN"},
      {FontId::Small, 4, "Vcc"},
      {FontId::Triplex, 3, "Pin/Label"},
      {FontId::Triplex, 8, "Ag"},
  };
  for (const TurnCase& tc : cases) {
    SCOPED_TRACE(tc.text);
    Canvas flat, turned;
    flat.SetColor(15);
    turned.SetColor(15);
    flat.SetTextStyle(tc.font, TextDirection::Horizontal, tc.size);
    turned.SetTextStyle(tc.font, TextDirection::Vertical, tc.size);
    const int w = flat.TextWidth(tc.text), h = flat.TextHeight(tc.text);
    ASSERT_LT(w, kScreenHeight - 20);
    flat.OutTextXY(7, 11, tc.text);
    turned.SetViewPort(3, 5, 639, 479);  // placed like any text: viewport-relative
    turned.OutTextXY(2, 0, tc.text);
    // Point (u, v) of the flat box lands at (x + v, y + w - 1 - u).
    for (int v = 0; v < h; ++v) {
      for (int u = 0; u < w; ++u) {
        ASSERT_EQ(turned.ScreenPixel(5 + v, 5 + w - 1 - u), flat.ScreenPixel(7 + u, 11 + v))
            << u << "," << v;
      }
    }
    EXPECT_EQ(FindInk(turned).count, FindInk(flat).count);
    EXPECT_GT(FindInk(flat).count, 0);
  }
}

// --- fit on the screens

struct FitCase {
  const char* what;
  FontId font;
  TextDirection direction;
  int size;
  std::string text;
  int x, y;          // top-left corner of the text, or x kCentred
  int x1, y1, x2, y2;  // where the ink may go, inclusive
  int min_ink_height = 0;
  // Where the reference sheet moves the case to: an icon text goes into
  // its icon at the icon's place on the screen; texts that share a place
  // with another case move aside.
  int sheet_dx = 0, sheet_dy = 0;
};

// Centred on x 320 the way the dialogs do it: 320 - width / 2, unsigned.
constexpr int kCentred = -1;
constexpr auto kH = TextDirection::Horizontal;
constexpr auto kV = TextDirection::Vertical;
constexpr auto kTriplex = FontId::Triplex;
constexpr auto kSmall = FontId::Small;

// Texts of the message bar, which all share it: the dialog texts centred
// above the dialog buttons, the ID entry line.
std::vector<FitCase> MessageBarCases() {
  return {
      {"size question", kTriplex, kH, 3, "Changing device size will clear data, continue ?", kCentred, 400,
       0, 400, 639, 449},
      {"program question", kTriplex, kH, 3, "Data has been changed. Program device anyway ?", kCentred, 400,
       0, 400, 639, 449},
      {"ID notice", kTriplex, kH, 2, "Invalid ID. Cannot read device. Check power & connections.", kCentred,
       400, 0, 400, 639, 449},
      {"ID entry", kTriplex, kH, 3, "Enter a four character ID code : mmm ", 50, 425, 50, 425, 639, 479},
  };
}

// Everything else, each at its own place on the editor's screen.
std::vector<FitCase> ScreenCases() {
  std::vector<FitCase> cases = {
      // Title block and status line: right of the matrix, each line above
      // the next one, the status inside the rectangle that erases it.
      {"title", kTriplex, kH, 2, "Vantrel Editor/Prog.", 415, 0, 410, 0, 638, 24},
      {"version", kTriplex, kH, 2, "v1.0", 415, 25, 410, 25, 638, 49},
      {"status", kTriplex, kH, 2, "Status : Not Changed", 420, 200, 420, 200, 638, 240},
      {"status changed", kTriplex, kH, 2, "Status : Changed", 420, 200, 420, 200, 638, 240, 0, 0, -100},
      {"device", kTriplex, kH, 2, "Device : ispGDS22", 425, 250, 420, 250, 638, 299},
      {"unknown device", kTriplex, kH, 2, "Device : Unknown", 425, 250, 420, 250, 638, 299, 0, 0, -100},
      {"widest ID", kTriplex, kH, 2, "ID : mmmm", 465, 300, 420, 300, 638, 350},
      // Pin labels: the 30 pixels left of the icons, one 30-pixel row each;
      // the bottom row must stay above the message bar.
      {"left label", kSmall, kH, 6, "A10", 0, 305, 0, 305, 29, 334},
      {"left pin number", kSmall, kH, 6, " 28", 0, 5, 0, 5, 29, 34},
      {"bottom label", kSmall, kH, 6, "B10", 80, 375, 80, 375, 109, 399},
      {"bottom pin number", kSmall, kH, 6, "28", 380, 375, 380, 375, 409, 399},
      // Icon texts inside their 41x21 and 21x41 pictures, a pixel clear of
      // the OPEN box.
      {"OPEN box", kSmall, kH, 5, "OPEN", 5, 2, 2, 2, 38, 18, 0, 30, 5},
      {"OPEN box upwards", kSmall, kV, 5, "OPEN", 2, 2, 2, 2, 18, 38, 0, 80, 335},
      {"Vcc beside its triangle", kSmall, kH, 4, "Vcc", 23, 3, 23, 0, 40, 19, 0, 30, 35},
      {"GND beside its triangle", kSmall, kH, 4, "GND", 23, 3, 23, 0, 40, 19, 0, 30, 65},
      {"Vcc above its stub", kSmall, kH, 4, "Vcc", 2, 0, 2, 0, 20, 11, 0, 110, 335},
      {"GND above its stub", kSmall, kH, 4, "GND", 2, 0, 2, 0, 20, 11, 0, 140, 335},
  };
  // The ten buttons, 121 wide, 36 and 35 high: the label inside the frame
  // with a pixel to spare all round, and tall enough to fill it.
  struct Label {
    const char* text;
    int x;
  };
  const Label top[] = {{"Read", 35}, {"Program", 135}, {"Verify", 275}, {"Clear", 405}, {"Edit ID", 520}};
  const Label bottom[] = {
      {"Load File", 10}, {"Save File", 135}, {"Pin/Label", 255}, {"Device", 400}, {"Quit", 535}};
  for (int k = 0; k < 5; ++k) {
    const int left = 125 * k;
    cases.push_back({top[k].text, kTriplex, kH, 3, top[k].text, top[k].x, 400, left + 2, 402, left + 118,
                     433, 20});
    cases.push_back({bottom[k].text, kTriplex, kH, 3, bottom[k].text, bottom[k].x, 445, left + 2, 447,
                     left + 118, 477, 20});
  }
  return cases;
}

std::vector<FitCase> FitCases() {
  std::vector<FitCase> cases = ScreenCases();
  for (FitCase& fc : MessageBarCases()) cases.push_back(std::move(fc));
  return cases;
}

// The text's x, in the canvas's current text style.
int PlaceX(const Canvas& c, const FitCase& fc) {
  if (fc.x != kCentred) return fc.x;
  return 320 - static_cast<int>(static_cast<unsigned>(c.TextWidth(fc.text)) / 2);
}

TEST(TextFit, EveryScreenTextFitsItsPlace) {
  for (const FitCase& fc : FitCases()) {
    SCOPED_TRACE(fc.what);
    Canvas c;
    c.SetColor(15);
    c.SetTextStyle(fc.font, fc.direction, fc.size);
    const int x = PlaceX(c, fc);
    c.OutTextXY(x, fc.y, fc.text);
    const Ink ink = FindInk(c);
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.min_x, fc.x1);
    EXPECT_GE(ink.min_y, fc.y1);
    EXPECT_LE(ink.max_x, fc.x2);
    EXPECT_LE(ink.max_y, fc.y2);
    EXPECT_GE(ink.max_y - ink.min_y + 1, fc.min_ink_height);
  }
}

TEST(TextFit, ButtonLabelsWithDescendersNearlyFillTheButton) {
  Canvas c;
  c.SetColor(15);
  c.SetTextStyle(kTriplex, kH, 3);
  c.OutTextXY(135, 400, "Program");
  const Ink ink = FindInk(c);
  EXPECT_GE(ink.max_y - ink.min_y + 1, 28);  // of the 34 rows inside the frame
}

// --- reference images of both fonts

void DrawSheet(Canvas& c, FontId id) {
  c.SetColor(15);
  int y = 0;
  const int last_size = id == FontId::Small ? 10 : 6;
  for (int size = 1; size <= last_size; ++size) {
    c.SetTextStyle(id, kH, size);
    c.OutTextXY(0, y, std::to_string(size) + " AaBbGgJjQq 0189 /()[]{} @&$ OPEN Vcc GND");
    y += c.TextHeight("A");
  }
  // The large sizes side by side, then the whole character set.
  int x = 0;
  for (int size = last_size + 1; size <= 10; ++size) {
    c.SetTextStyle(id, kH, size);
    c.OutTextXY(x, y, "Ag/");
    x += c.TextWidth("Ag/") + 10;
  }
  if (last_size < 10) {
    c.SetTextStyle(id, kH, 10);
    y += c.TextHeight("A");
  }
  c.SetTextStyle(id, kH, id == FontId::Small ? 6 : 2);
  std::string all;
  for (int code = 32; code <= 126; ++code) all += static_cast<char>(code);
  const size_t half = all.size() / 2;
  c.OutTextXY(0, y, all.substr(0, half));
  c.OutTextXY(0, y + c.TextHeight("A"), all.substr(half));
  y += 2 * c.TextHeight("A");
  // Vertical text at three sizes, reading upwards from the bottom edge.
  x = kScreenWidth;
  for (int size : {3, 5, 7}) {
    c.SetTextStyle(id, kV, size);
    x -= c.TextHeight("U");
  }
  for (int size : {3, 5, 7}) {
    c.SetTextStyle(id, kV, size);
    c.OutTextXY(x, kScreenHeight - c.TextWidth("Upwards") - 1, "Upwards");
    x += c.TextHeight("U");
  }
}

TEST(FontGolden, SmallSheet) {
  Canvas c;
  DrawSheet(c, FontId::Small);
  EXPECT_TRUE(testing::MatchesGolden(c, "font_sheet_small"));
}

TEST(FontGolden, TriplexSheet) {
  Canvas c;
  DrawSheet(c, FontId::Triplex);
  EXPECT_TRUE(testing::MatchesGolden(c, "font_sheet_triplex"));
}

// The characters 160..255 in both faces: large enough to judge each
// accent, and at the sizes file names and the ID are shown in.
TEST(FontGolden, Latin1Sheet) {
  Canvas c;
  c.SetColor(15);
  int y = 0;
  auto row = [&](FontId id, int size, int first, int last) {
    c.SetTextStyle(id, kH, size);
    std::string text;
    for (int code = first; code <= last; ++code) text += static_cast<char>(code);
    c.OutTextXY(0, y, text);
    y += c.TextHeight(text);
  };
  for (FontId id : {FontId::Triplex, FontId::Small}) {
    const int large = id == FontId::Triplex ? 4 : 10;
    for (int first = 160; first < 256; first += 24) row(id, large, first, first + 23);
  }
  for (int first = 160; first < 256; first += 48) row(FontId::Triplex, 2, first, first + 47);
  for (int first = 160; first < 256; first += 48) row(FontId::Triplex, 1, first, first + 47);
  EXPECT_TRUE(testing::MatchesGolden(c, "font_sheet_latin1"));
}

// Every screen text at its real place; the message-bar texts one below the
// other on a screen of their own.
TEST(FontGolden, ScreenTexts) {
  Canvas screen;
  screen.SetFillStyleSolid(6);
  for (int k = 0; k < 5; ++k) {
    screen.SetColor(15);
    screen.Rectangle(125 * k, 400, 125 * k + 120, 435);
    screen.FloodFill(125 * k + 1, 401, 15);
    screen.Rectangle(125 * k, 445, 125 * k + 120, 479);
    screen.FloodFill(125 * k + 1, 446, 15);
  }
  // The OPEN boxes of a left and a bottom pin icon.
  screen.SetColor(12);
  screen.Rectangle(30, 5, 70, 25);
  screen.Rectangle(80, 335, 100, 375);
  for (const FitCase& fc : ScreenCases()) {
    const bool button = fc.size == 3 && (fc.y == 400 || fc.y == 445);
    screen.SetColor(fc.font == FontId::Small ? 7 : button ? 15 : 14);
    screen.SetTextStyle(fc.font, fc.direction, fc.size);
    screen.OutTextXY(fc.x + fc.sheet_dx, fc.y + fc.sheet_dy, fc.text);
  }
  EXPECT_TRUE(testing::MatchesGolden(screen, "font_screen_texts"));

  Canvas dialogs;
  dialogs.SetColor(14);
  int y = 0;
  for (const FitCase& fc : MessageBarCases()) {
    dialogs.SetTextStyle(fc.font, fc.direction, fc.size);
    const int x = PlaceX(dialogs, fc);
    dialogs.OutTextXY(x, y, fc.text);
    y += 60;
  }
  EXPECT_TRUE(testing::MatchesGolden(dialogs, "font_dialog_texts"));
}

}  // namespace
}  // namespace gds
