// SPDX-License-Identifier: GPL-3.0-or-later
// The characters 160..255 of Latin-1, made from the font's own glyphs: an
// accented letter is its base letter with the accent's strokes, a sign is
// put together from the glyphs and strokes nearest to it. The Hershey data
// has only the printable ASCII characters, and file names and IDs may hold
// any of these.
//
// Everything stays inside the text box of the ASCII glyphs (y -16..16 in
// both faces), so adding them moves no existing text by a pixel. Accents of
// lower-case letters sit between the x-height and the ascender line;
// accents of capitals in the four units between the capitals' top (-12)
// and the box's top, which makes them flatter than a printer's accents.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "pc/gfx/stroke_font.h"

namespace gds {
namespace {

struct Pt {
  int x = 0;
  int y = 0;
};

enum class Accent : uint8_t { Grave, Acute, Circumflex, Tilde, Diaeresis, Ring, Cedilla, Macron };

// An accent's strokes on a grid of four rows, v 0 (lowest) to 3, and
// columns u around the letter's middle.
std::vector<std::vector<Pt>> AccentStrokes(Accent accent) {
  switch (accent) {
    case Accent::Grave:
      return {{{-2, 3}, {1, 0}}};
    case Accent::Acute:
      return {{{2, 3}, {-1, 0}}};
    case Accent::Circumflex:
      return {{{-3, 0}, {0, 3}, {3, 0}}};
    case Accent::Tilde:
      return {{{-3, 1}, {-2, 2}, {-1, 2}, {1, 1}, {2, 1}, {3, 2}}};
    case Accent::Diaeresis:
      return {{{-3, 2}, {-2, 1}, {-3, 0}, {-4, 1}, {-3, 2}}, {{3, 2}, {4, 1}, {3, 0}, {2, 1}, {3, 2}}};
    case Accent::Ring:
      return {{{-1, 3}, {1, 3}, {2, 2}, {2, 1}, {1, 0}, {-1, 0}, {-2, 1}, {-2, 2}, {-1, 3}}};
    case Accent::Macron:
      return {{{-3, 1}, {3, 1}}};
    case Accent::Cedilla:
      break;  // below the letter, in font units: see Builder::Below
  }
  return {};
}

// Where the accent grid's lowest row lies: just above the x-height for
// lower case, just above the capitals' top for capitals.
constexpr int kLowerAccentBase = -8;
constexpr int kCapitalAccentBase = -13;

class Builder {
 public:
  Builder(const StrokeFont& font, bool heavy) : font_(font), heavy_(heavy) {}

  // Copies glyph `code`: scaled by percent about its origin, turned half
  // round about the line y = turn_y / 2 when asked, then moved by (dx, dy).
  // Strokes lying wholly above `drop_above` are left out (the dot of i).
  Builder& Glyph(uint8_t code, int dx = 0, int dy = 0, int percent = 100, std::optional<int> turn_y = {},
                 std::optional<int> drop_above = {}) {
    const StrokeGlyph& g = font_.glyphs[code];
    if (!g.defined) return *this;
    auto map_x = [&](int x) { return Scale(turn_y ? -x : x, percent) + dx; };
    auto map_y = [&](int y) { return Scale(turn_y ? *turn_y - y : y, percent) + dy; };
    Widen(std::min(map_x(g.left), map_x(g.right)), std::max(map_x(g.left), map_x(g.right)));
    std::vector<Pt> stroke;
    auto flush = [&] {
      const bool dropped =
          drop_above && std::all_of(stroke.begin(), stroke.end(), [&](const Pt& p) { return p.y < *drop_above; });
      if (!stroke.empty() && !dropped) strokes_.push_back(stroke);
      stroke.clear();
    };
    for (uint32_t i = g.first; i < g.first + g.count; ++i) {
      const StrokePoint& p = font_.points[i];
      if (p.pen_up) {
        flush();
      } else {
        stroke.push_back({map_x(p.x), map_y(p.y)});
      }
    }
    flush();
    return *this;
  }

  // The strokes of glyph `code` that reach below the baseline (or, with
  // `above` set, above the x-height): the stem of p, of b.
  Builder& GlyphPart(uint8_t code, bool above) {
    Builder part(font_, heavy_);
    part.Glyph(code);
    for (const auto& stroke : part.strokes_) {
      const bool reaches = std::any_of(stroke.begin(), stroke.end(),
                                       [&](const Pt& p) { return above ? p.y < kXHeight - 1 : p.y > kBaseline; });
      if (reaches) strokes_.push_back(stroke);
    }
    return *this;
  }

  // A stroke of our own in font units; in the heavy face it is doubled a
  // unit to the right, to stand beside the triple strokes of the letters.
  Builder& Stroke(std::initializer_list<Pt> points) {
    strokes_.emplace_back(points);
    if (heavy_) {
      std::vector<Pt> twin(points);
      for (Pt& p : twin) ++p.x;
      strokes_.push_back(twin);
    }
    return *this;
  }

  Builder& AddAccent(Accent accent, bool capital, int centre_x) {
    if (accent == Accent::Cedilla) {
      const int x = centre_x;
      return Stroke({{x, kBaseline}, {x, 11}, {x + 2, 12}, {x + 2, 13}, {x + 1, 14}, {x - 2, 14}});
    }
    const int base = capital ? kCapitalAccentBase : kLowerAccentBase;
    for (const auto& grid : AccentStrokes(accent)) {
      std::vector<Pt> stroke;
      for (const Pt& p : grid) stroke.push_back({centre_x + p.x, base - p.y});
      strokes_.push_back(stroke);
      if (heavy_ && accent != Accent::Diaeresis && accent != Accent::Ring) {
        for (Pt& p : stroke) ++p.x;
        strokes_.push_back(stroke);
      }
    }
    return *this;
  }

  // The letter `base` with `accent` centred over (or under) its ink.
  Builder& Accented(uint8_t base, Accent accent, std::optional<int> drop_above = {}) {
    Glyph(base, 0, 0, 100, {}, drop_above);
    const bool capital = base >= 'A' && base <= 'Z';
    return AddAccent(accent, capital, InkCentre());
  }

  Builder& Bounds(int left, int right) {
    left_ = left;
    right_ = right;
    has_bounds_ = true;
    return *this;
  }

  int InkCentre() const {
    int lo = 127, hi = -128;
    for (const auto& s : strokes_) {
      for (const Pt& p : s) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
      }
    }
    return lo > hi ? 0 : (lo + hi) / 2;
  }
  int InkLeft() const { return Extreme(true); }
  int InkRight() const { return Extreme(false); }

  void Into(StrokeFont& font, uint8_t code) const {
    StrokeGlyph glyph;
    glyph.defined = true;
    glyph.left = static_cast<int8_t>(std::clamp(left_, -128, 127));
    glyph.right = static_cast<int8_t>(std::clamp(right_, -128, 127));
    glyph.first = static_cast<uint32_t>(font.points.size());
    for (size_t s = 0; s < strokes_.size(); ++s) {
      if (s > 0) font.points.push_back(StrokePoint{0, 0, true});
      for (const Pt& p : strokes_[s]) {
        font.points.push_back(StrokePoint{static_cast<int8_t>(std::clamp(p.x, -128, 127)),
                                          static_cast<int8_t>(std::clamp(p.y, font.top, font.bottom)), false});
      }
    }
    glyph.count = static_cast<uint32_t>(font.points.size()) - glyph.first;
    RepairGlyphBounds(glyph, font.points);
    font.glyphs[code] = glyph;
  }

  static constexpr int kBaseline = 9;
  static constexpr int kXHeight = -5;

 private:
  static int Scale(int v, int percent) {
    const int scaled = v * percent;
    return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
  }

  void Widen(int left, int right) {
    if (!has_bounds_) {
      left_ = left;
      right_ = right;
      has_bounds_ = true;
      return;
    }
    left_ = std::min(left_, left);
    right_ = std::max(right_, right);
  }

  int Extreme(bool left) const {
    int value = left ? 127 : -128;
    for (const auto& s : strokes_) {
      for (const Pt& p : s) value = left ? std::min(value, p.x) : std::max(value, p.x);
    }
    return value;
  }

  const StrokeFont& font_;
  bool heavy_;
  std::vector<std::vector<Pt>> strokes_;
  int left_ = 0, right_ = 0;
  bool has_bounds_ = false;
};

// The accented letters: code, base letter, accent.
struct AccentedLetter {
  uint8_t code;
  char base;
  Accent accent;
};
constexpr AccentedLetter kAccented[] = {
    {192, 'A', Accent::Grave}, {193, 'A', Accent::Acute},     {194, 'A', Accent::Circumflex},
    {195, 'A', Accent::Tilde}, {196, 'A', Accent::Diaeresis}, {197, 'A', Accent::Ring},
    {199, 'C', Accent::Cedilla},
    {200, 'E', Accent::Grave}, {201, 'E', Accent::Acute},     {202, 'E', Accent::Circumflex},
    {203, 'E', Accent::Diaeresis},
    {204, 'I', Accent::Grave}, {205, 'I', Accent::Acute},     {206, 'I', Accent::Circumflex},
    {207, 'I', Accent::Diaeresis},
    {209, 'N', Accent::Tilde},
    {210, 'O', Accent::Grave}, {211, 'O', Accent::Acute},     {212, 'O', Accent::Circumflex},
    {213, 'O', Accent::Tilde}, {214, 'O', Accent::Diaeresis},
    {217, 'U', Accent::Grave}, {218, 'U', Accent::Acute},     {219, 'U', Accent::Circumflex},
    {220, 'U', Accent::Diaeresis},
    {221, 'Y', Accent::Acute},
    {224, 'a', Accent::Grave}, {225, 'a', Accent::Acute},     {226, 'a', Accent::Circumflex},
    {227, 'a', Accent::Tilde}, {228, 'a', Accent::Diaeresis}, {229, 'a', Accent::Ring},
    {231, 'c', Accent::Cedilla},
    {232, 'e', Accent::Grave}, {233, 'e', Accent::Acute},     {234, 'e', Accent::Circumflex},
    {235, 'e', Accent::Diaeresis},
    {236, 'i', Accent::Grave}, {237, 'i', Accent::Acute},     {238, 'i', Accent::Circumflex},
    {239, 'i', Accent::Diaeresis},
    {241, 'n', Accent::Tilde},
    {242, 'o', Accent::Grave}, {243, 'o', Accent::Acute},     {244, 'o', Accent::Circumflex},
    {245, 'o', Accent::Tilde}, {246, 'o', Accent::Diaeresis},
    {249, 'u', Accent::Grave}, {250, 'u', Accent::Acute},     {251, 'u', Accent::Circumflex},
    {252, 'u', Accent::Diaeresis},
    {253, 'y', Accent::Acute}, {255, 'y', Accent::Diaeresis},
};

// Half-size figures for the superscripts and fractions: their top on the
// capitals' top, or their foot on the baseline.
constexpr int kSmallFigure = 55;
constexpr int kRaised = -6;
constexpr int kLowered = 4;

// Two letters run together, the second one's left side over the first
// one's right side: Æ, æ.
void Ligature(Builder& b, const StrokeFont& font, uint8_t first, uint8_t second, int overlap) {
  b.Glyph(first);
  const StrokeGlyph& a = font.glyphs[first];
  const StrokeGlyph& e = font.glyphs[second];
  b.Glyph(second, a.right - e.left - overlap);
}

// A fraction: the numerator raised at the left, the denominator at the
// right on the baseline, a slash between.
void Fraction(Builder& b, uint8_t numerator, uint8_t denominator) {
  b.Glyph(numerator, -6, kRaised, kSmallFigure).Glyph(denominator, 7, kLowered, kSmallFigure);
  b.Stroke({{-6, 9}, {7, -12}}).Bounds(-13, 13);
}

}  // namespace

void AddLatin1Glyphs(StrokeFont& font, bool heavy) {
  auto make = [&] { return Builder(font, heavy); };

  // No-break space and soft hyphen look like their everyday twins.
  font.glyphs[160] = font.glyphs[' '];
  font.glyphs[173] = font.glyphs['-'];

  for (const AccentedLetter& letter : kAccented) {
    // The dotless i carries the accents of i.
    const std::optional<int> drop_dot = letter.base == 'i' ? std::optional<int>(-6) : std::nullopt;
    make().Accented(static_cast<uint8_t>(letter.base), letter.accent, drop_dot).Into(font, letter.code);
  }

  // Turned ! and ? hang from the x-height to the descender line.
  make().Glyph('!', 0, 0, 100, 4).Into(font, 161);
  make().Glyph('?', 0, 0, 100, 4).Into(font, 191);
  {
    Builder b = make();
    b.Glyph('c');
    const int x = b.InkCentre();
    b.Stroke({{x, -8}, {x, 12}}).Into(font, 162);
  }
  {
    Builder b = make();  // f with its foot: a pound sign
    b.Glyph('f');
    b.Stroke({{b.InkLeft() - 2, Builder::kBaseline}, {b.InkRight() + 2, Builder::kBaseline}}).Into(font, 163);
  }
  {
    Builder b = make();
    b.Glyph('o');
    const int l = b.InkLeft(), r = b.InkRight();
    b.Stroke({{l, -5}, {l - 2, -7}}).Stroke({{r, -5}, {r + 2, -7}});
    b.Stroke({{l, 9}, {l - 2, 11}}).Stroke({{r, 9}, {r + 2, 11}}).Into(font, 164);
  }
  {
    Builder b = make();
    b.Glyph('Y');
    const int x = b.InkCentre();
    b.Stroke({{x - 5, -1}, {x + 5, -1}}).Stroke({{x - 5, 3}, {x + 5, 3}}).Into(font, 165);
  }
  make().Stroke({{0, -16}, {0, -2}}).Stroke({{0, 2}, {0, 16}}).Bounds(-4, 4).Into(font, 166);
  make().Glyph('S', 0, -5, 60).Glyph('S', 0, 6, 60).Into(font, 167);
  make().AddAccent(Accent::Diaeresis, false, 0).Bounds(-7, 7).Into(font, 168);
  make().Glyph('O').Glyph('c', 0, -3, 50).Into(font, 169);
  make().Glyph('a', 0, -8, 50).Stroke({{-4, -1}, {4, -1}}).Into(font, 170);
  make().Stroke({{-1, -2}, {-5, 2}, {-1, 6}}).Stroke({{4, -2}, {0, 2}, {4, 6}}).Bounds(-8, 8).Into(font, 171);
  make().Stroke({{-8, 0}, {8, 0}, {8, 5}}).Bounds(-12, 12).Into(font, 172);
  make().Glyph('O').Glyph('R', 0, -1, 50).Into(font, 174);
  make().Stroke({{-5, -13}, {5, -13}}).Bounds(-8, 8).Into(font, 175);
  make().AddAccent(Accent::Ring, false, 0).Bounds(-5, 5).Into(font, 176);
  make().Glyph('+', 0, -2, 70).Stroke({{-6, 8}, {6, 8}}).Into(font, 177);
  make().Glyph('2', 0, kRaised, kSmallFigure).Into(font, 178);
  make().Glyph('3', 0, kRaised, kSmallFigure).Into(font, 179);
  make().AddAccent(Accent::Acute, false, 0).Bounds(-5, 5).Into(font, 180);
  make().Glyph('u').GlyphPart('p', false).Into(font, 181);
  make()
      .Stroke({{0, -12}, {0, 9}})
      .Stroke({{4, -12}, {4, 9}})
      .Stroke({{5, -12}, {-2, -12}, {-5, -10}, {-6, -7}, {-5, -4}, {-2, -2}, {0, -2}})
      .Bounds(-9, 8)
      .Into(font, 182);
  make().Stroke({{0, 1}, {1, 2}, {0, 3}, {-1, 2}, {0, 1}}).Bounds(-5, 5).Into(font, 183);
  make().AddAccent(Accent::Cedilla, false, 0).Bounds(-5, 5).Into(font, 184);
  make().Glyph('1', 0, kRaised, kSmallFigure).Into(font, 185);
  make().Glyph('o', 0, -8, 50).Stroke({{-4, -1}, {4, -1}}).Into(font, 186);
  make().Stroke({{-4, -2}, {0, 2}, {-4, 6}}).Stroke({{1, -2}, {5, 2}, {1, 6}}).Bounds(-8, 8).Into(font, 187);
  {
    Builder b = make();
    Fraction(b, '1', '4');
    b.Into(font, 188);
  }
  {
    Builder b = make();
    Fraction(b, '1', '2');
    b.Into(font, 189);
  }
  {
    Builder b = make();
    Fraction(b, '3', '4');
    b.Into(font, 190);
  }
  {
    Builder b = make();
    Ligature(b, font, 'A', 'E', 8);
    b.Into(font, 198);
  }
  {
    Builder b = make();
    b.Glyph('D');
    const int stem = b.InkLeft() + (heavy ? 2 : 0);
    b.Stroke({{stem - 3, -1}, {stem + 4, -1}}).Into(font, 208);
  }
  make().Stroke({{-5, -4}, {5, 6}}).Stroke({{5, -4}, {-5, 6}}).Bounds(-9, 9).Into(font, 215);
  {
    Builder b = make();
    b.Glyph('O');
    b.Stroke({{b.InkLeft() - 1, 10}, {b.InkRight() + 1, -13}}).Into(font, 216);
  }
  {
    Builder b = make();  // P with its bowl lowered: thorn
    b.Glyph('P', 0, 3);
    const int stem = b.InkLeft() + (heavy ? 2 : 0);
    b.Stroke({{stem, -12}, {stem, -9}}).Into(font, 222);
  }
  make().Glyph('B').Into(font, 223);
  {
    Builder b = make();
    Ligature(b, font, 'a', 'e', 7);
    b.Into(font, 230);
  }
  {
    Builder b = make();  // o with the curved stroke and bar of eth
    b.Glyph('o');
    const int x = b.InkCentre();
    b.Stroke({{b.InkRight() - 1, 0}, {x + 2, -8}, {x - 3, -12}}).Stroke({{x - 3, -10}, {x + 4, -7}}).Into(font, 240);
  }
  make().Glyph('-').Stroke({{0, -6}, {1, -5}, {0, -4}, {-1, -5}, {0, -6}}).Stroke(
      {{0, 4}, {1, 5}, {0, 6}, {-1, 5}, {0, 4}}).Into(font, 247);
  {
    Builder b = make();
    b.Glyph('o');
    b.Stroke({{b.InkLeft() - 1, 10}, {b.InkRight() + 1, -6}}).Into(font, 248);
  }
  make().Glyph('p').GlyphPart('b', true).Into(font, 254);
}

}  // namespace gds
