// SPDX-License-Identifier: GPL-3.0-or-later
// Stroked fonts from the Hershey font data.
//
// Acknowledgements that must travel with the font data:
// - The Hershey Fonts were originally created by Dr. A. V. Hershey while
//   working at the U. S. National Bureau of Standards.
// - The format of the Font data in this distribution was originally created
//   by James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica,
//   MA 01821.
//
// The "small" face is Roman simplex (one stroke per line), the "triplex" face
// Roman triplex (three parallel strokes, which gives the chunky lettering of
// the panels and buttons). Both files are compiled into the program by
// cmake/EmbedHersheyFonts.cmake.
#include "pc/gfx/stroke_font.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace gds {

namespace fontdata {
extern const unsigned char kSmallFontJhf[];
extern const std::size_t kSmallFontJhfSize;
extern const unsigned char kTriplexFontJhf[];
extern const std::size_t kTriplexFontJhfSize;
}  // namespace fontdata

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
constexpr int kHeaderColumns = 8;  // 5 for the glyph number, 3 for the count

int Coordinate(char c) { return static_cast<unsigned char>(c) - 'R'; }

// Splits the text into lines, without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The count field: up to three digits, blanks allowed in front. -1 if it is
// not a number.
int ParseCount(std::string_view field) {
  int value = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : -1;
}

StrokeFont ParseEmbedded(const unsigned char* data, size_t size, bool heavy) {
  StrokeFont font = ParseHersheyFont(std::string_view(reinterpret_cast<const char*>(data), size));
  AddLatin1Glyphs(font, heavy);
  return font;
}

// Scale tables, thousandths of a pixel per font unit, sizes 1..10. The
// sizes the screens use were fitted to their boxes: triplex 2 takes the
// title and status texts in the right-hand panel, triplex 3 fills a
// 121x35 button with its label, small 4, 5 and 6 fit the 41x21 pin icons
// and the 30-pixel label column. The small face is drawn narrower than it
// is tall so that three characters fit those columns.
constexpr std::array<TextScale, 10> kSmallScales{{
    {140, 220},
    {180, 280},
    {230, 350},
    {270, 420},
    {400, 620},
    {440, 700},
    {560, 820},
    {660, 960},
    {780, 1120},
    {900, 1300},
}};
constexpr std::array<TextScale, 10> kTriplexScales{{
    {440, 560},
    {560, 700},
    {660, 940},
    {800, 1130},
    {1000, 1400},
    {1200, 1700},
    {1400, 2000},
    {1650, 2350},
    {1900, 2700},
    {2200, 3100},
}};

}  // namespace

// Some glyphs of the distributed data have a right bound left of their own
// ink. Such a glyph gets its left bearing mirrored on the right.
void RepairGlyphBounds(StrokeGlyph& glyph, const std::vector<StrokePoint>& points) {
  int min_x = 127, max_x = -128;
  for (uint32_t i = glyph.first; i < glyph.first + glyph.count; ++i) {
    if (points[i].pen_up) continue;
    min_x = std::min<int>(min_x, points[i].x);
    max_x = std::max<int>(max_x, points[i].x);
  }
  if (min_x > max_x) {
    if (glyph.right < glyph.left) std::swap(glyph.left, glyph.right);
    return;
  }
  if (glyph.left > min_x) glyph.left = static_cast<int8_t>(min_x);
  if (glyph.right <= max_x) {
    const int bearing = std::max(1, min_x - glyph.left);
    glyph.right = static_cast<int8_t>(std::min(127, max_x + bearing));
  }
}

StrokeFont ParseHersheyFont(std::string_view text) {
  StrokeFont font;
  const std::vector<std::string_view> lines = Lines(text);
  int code = kFirstCode;
  int min_y = 0, max_y = 0;
  bool any_ink = false;
  size_t li = 0;
  while (li < lines.size() && code <= kLastCode) {
    std::string_view line = lines[li++];
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank line
    if (line.size() < kHeaderColumns + 2) {
      ++code;  // a glyph without even its bound pair: leave it undefined
      continue;
    }
    const int count = ParseCount(line.substr(5, 3));
    if (count < 1) {
      ++code;
      continue;
    }
    // Gather 2 * count characters of pairs, continuing on following lines
    // where a long glyph was wrapped.
    std::string pairs(line.substr(kHeaderColumns));
    const size_t wanted = 2 * static_cast<size_t>(count);
    while (pairs.size() < wanted && li < lines.size()) pairs.append(lines[li++]);
    if (pairs.size() > wanted) pairs.resize(wanted);

    StrokeGlyph glyph;
    glyph.defined = true;
    glyph.left = static_cast<int8_t>(Coordinate(pairs[0]));
    glyph.right = static_cast<int8_t>(Coordinate(pairs[1]));
    glyph.first = static_cast<uint32_t>(font.points.size());
    for (size_t p = 2; p + 1 < pairs.size(); p += 2) {
      StrokePoint point;
      if (pairs[p] == ' ' && pairs[p + 1] == 'R') {
        point.pen_up = true;
      } else {
        point.x = static_cast<int8_t>(Coordinate(pairs[p]));
        point.y = static_cast<int8_t>(Coordinate(pairs[p + 1]));
        min_y = any_ink ? std::min<int>(min_y, point.y) : point.y;
        max_y = any_ink ? std::max<int>(max_y, point.y) : point.y;
        any_ink = true;
      }
      font.points.push_back(point);
    }
    glyph.count = static_cast<uint32_t>(font.points.size()) - glyph.first;
    RepairGlyphBounds(glyph, font.points);
    font.glyphs[static_cast<size_t>(code)] = glyph;
    ++code;
  }
  font.top = any_ink ? min_y : 0;
  font.bottom = any_ink ? max_y : 0;
  const StrokeGlyph& space = font.glyphs[' '];
  if (space.defined && space.right > space.left) font.space_advance = space.right - space.left;
  return font;
}

const StrokeFont& BuiltinFont(FontId font) {
  // Parsed once and never changed afterwards: constant data, like the bytes.
  static const StrokeFont kSmall =
      ParseEmbedded(fontdata::kSmallFontJhf, fontdata::kSmallFontJhfSize, false);
  static const StrokeFont kTriplex =
      ParseEmbedded(fontdata::kTriplexFontJhf, fontdata::kTriplexFontJhfSize, true);
  return font == FontId::Small ? kSmall : kTriplex;
}

TextScale FontScale(FontId font, int size) {
  const size_t index = static_cast<size_t>(std::clamp(size, 1, 10) - 1);
  return font == FontId::Small ? kSmallScales[index] : kTriplexScales[index];
}

}  // namespace gds
