// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas: drawing state and primitives over 640x480 palette indices.
//
// Every primitive ends in Plot(), a non-virtual inline write into the pixel
// array, so a full editor screen costs a few hundred thousand simple
// stores. Xor primitives and flood fill share one array of per-pixel marks
// (an epoch counter saves clearing it between calls): Xor uses it so that a
// pixel where two sides of a primitive meet is flipped once, flood fill to
// know where it has been even when the fill colour equals the region's.
#include "pc/gfx/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pc/gfx/stroke_font.h"

namespace gds {

const uint32_t kVgaPalette[kPaletteSize] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr size_t kPixelCount = static_cast<size_t>(kScreenWidth) * kScreenHeight;
// Coordinates beyond this are clipped before a line is walked, so absurd
// input cannot make a primitive loop for minutes.
constexpr int kCoordLimit = 1 << 15;
// Larger captures are refused (an empty image) rather than allocated.
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

uint8_t Colour(uint8_t c) { return c & 0x0F; }

// Viewport origin plus a drawing coordinate, kept far from int overflow.
int Offset(int origin, int v) {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return static_cast<int>(std::clamp<int64_t>(int64_t{origin} + v, -kLimit, kLimit));
}

bool OnScreen(int sx, int sy) {
  return static_cast<unsigned>(sx) < static_cast<unsigned>(kScreenWidth) &&
         static_cast<unsigned>(sy) < static_cast<unsigned>(kScreenHeight);
}

int FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int>(q);
}

// Bresenham over all octants, both end points included. The same call
// always yields the same pixels, which Xor relies on.
template <typename PlotFn>
void WalkLine(int x1, int y1, int x2, int y2, PlotFn&& plot) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int step_x = x1 < x2 ? 1 : -1;
  const int step_y = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    plot(x, y);
    if (x == x2 && y == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += step_x;
    }
    if (e2 <= dx) {
      err += dx;
      y += step_y;
    }
  }
}

// Cuts a line to the box |x|, |y| <= kCoordLimit (Liang-Barsky). Lines
// inside it, which is every line a screen draws, are left untouched.
bool ClipToLimit(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
  constexpr int64_t lim = kCoordLimit;
  auto inside = [](int64_t v) { return v >= -lim && v <= lim; };
  if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) return true;
  const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(x1 + lim), static_cast<double>(lim - x1),
                       static_cast<double>(y1 + lim), static_cast<double>(lim - y1)};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const double ox = static_cast<double>(x1), oy = static_cast<double>(y1);
  x1 = std::llround(ox + t0 * dx);
  y1 = std::llround(oy + t0 * dy);
  x2 = std::llround(ox + t1 * dx);
  y2 = std::llround(oy + t1 * dy);
  return true;
}

struct TextLayout {
  const StrokeFont* font = nullptr;
  TextScale scale;
  int width = 0;   // along the text
  int height = 0;  // across it
  int margin = 1;  // blank pixel rows above the tallest and below the deepest glyph
};

int TextUnits(const StrokeFont& font, std::string_view text) {
  int units = 0;
  for (char c : text) units += font.Advance(static_cast<uint8_t>(c));
  return units;
}

TextLayout LayoutText(FontId font_id, int size, std::string_view text) {
  TextLayout layout;
  layout.font = &BuiltinFont(font_id);
  layout.scale = FontScale(font_id, size);
  const int64_t units = TextUnits(*layout.font, text);
  // Rounded up, so that ink at the last font unit before the end still
  // lands inside the box.
  layout.width = static_cast<int>((units * layout.scale.x_milli + 999) / 1000);
  // About two font units of blank above the tallest glyph and below the
  // deepest, at least a pixel: text placed at a frame's top edge keeps off
  // the frame, and two lines TextHeight apart never touch.
  layout.margin = std::max(1, (2 * layout.scale.y_milli + 500) / 1000);
  layout.height = FloorDiv(int64_t{layout.font->bottom - layout.font->top} * layout.scale.y_milli,
                           1000) + 1 + 2 * layout.margin;
  return layout;
}

}  // namespace

Canvas::Canvas() : pixels_(kPixelCount, 0) {}

// --- drawing state

void Canvas::SetColor(uint8_t colour) { colour_ = Colour(colour); }
void Canvas::SetBkColor(uint8_t colour) { bk_colour_ = Colour(colour); }
void Canvas::SetWriteMode(WriteMode mode) { write_mode_ = mode; }
void Canvas::SetLineThickness(int thickness) { thickness_ = thickness == 3 ? 3 : 1; }
void Canvas::SetFillStyleSolid(uint8_t colour) { fill_colour_ = Colour(colour); }

void Canvas::SetTextStyle(FontId font, TextDirection direction, int size) {
  font_ = font;
  direction_ = direction;
  text_size_ = std::clamp(size, 1, 10);
}

void Canvas::SetViewPort(int x1, int y1, int x2, int y2) {
  if (x1 > x2 || y1 > y2) return;
  vp_x1_ = x1;
  vp_y1_ = y1;
  vp_x2_ = x2;
  vp_y2_ = y2;
}

void Canvas::FillScreenRect(int x1, int y1, int x2, int y2, uint8_t colour) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y2 = std::min(y2, kScreenHeight - 1);
  if (x1 > x2 || y1 > y2) return;
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * kScreenWidth;
    std::fill(row + x1, row + x2 + 1, colour);
  }
  ++generation_;
}

void Canvas::ClearViewPort() { FillScreenRect(vp_x1_, vp_y1_, vp_x2_, vp_y2_, bk_colour_); }

void Canvas::ClearDevice() { FillScreenRect(0, 0, kScreenWidth - 1, kScreenHeight - 1, bk_colour_); }

// --- pixels

inline void Canvas::Plot(int sx, int sy) {
  if (!OnScreen(sx, sy)) return;
  const size_t i = static_cast<size_t>(sy) * kScreenWidth + static_cast<size_t>(sx);
  if (use_marks_) {
    if (marks_[i] == mark_epoch_) return;
    marks_[i] = mark_epoch_;
    if (colour_ != 0) {
      pixels_[i] ^= colour_;
      ++generation_;
    }
    return;
  }
  if (pixels_[i] != colour_) {
    pixels_[i] = colour_;
    ++generation_;
  }
}

void Canvas::NewMarkEpoch() {
  if (marks_.empty()) marks_.assign(kPixelCount, 0);
  if (++mark_epoch_ == 0) {  // wrapped: old marks could match again
    std::fill(marks_.begin(), marks_.end(), 0);
    mark_epoch_ = 1;
  }
}

void Canvas::BeginPrimitive() {
  use_marks_ = write_mode_ == WriteMode::Xor;
  if (use_marks_) NewMarkEpoch();
}

void Canvas::PutPixel(int x, int y, uint8_t colour) {
  const int sx = Offset(vp_x1_, x), sy = Offset(vp_y1_, y);
  if (!OnScreen(sx, sy)) return;
  uint8_t& p = pixels_[static_cast<size_t>(sy) * kScreenWidth + static_cast<size_t>(sx)];
  if (p != Colour(colour)) {
    p = Colour(colour);
    ++generation_;
  }
}

uint8_t Canvas::GetPixel(int x, int y) const {
  return ScreenPixel(Offset(vp_x1_, x), Offset(vp_y1_, y));
}

uint8_t Canvas::ScreenPixel(int x, int y) const {
  if (!OnScreen(x, y)) return 0;
  return pixels_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
}

// --- lines, rectangles, circles

inline void Canvas::PlotThick(int sx, int sy, bool x_major) {
  Plot(sx, sy);
  if (thickness_ != 3) return;
  if (x_major) {
    Plot(sx, sy - 1);
    Plot(sx, sy + 1);
  } else {
    Plot(sx - 1, sy);
    Plot(sx + 1, sy);
  }
}

void Canvas::LineScreen(int x1, int y1, int x2, int y2) {
  int64_t ax = x1, ay = y1, bx = x2, by = y2;
  if (!ClipToLimit(ax, ay, bx, by)) return;
  // Nothing to do when the line (with its widening) misses the screen.
  if (std::max(ax, bx) < -1 || std::min(ax, bx) > kScreenWidth ||
      std::max(ay, by) < -1 || std::min(ay, by) > kScreenHeight) {
    return;
  }
  const bool x_major = std::abs(bx - ax) >= std::abs(by - ay);
  WalkLine(static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx), static_cast<int>(by),
           [this, x_major](int x, int y) { PlotThick(x, y, x_major); });
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  BeginPrimitive();
  LineScreen(Offset(vp_x1_, x1), Offset(vp_y1_, y1), Offset(vp_x1_, x2), Offset(vp_y1_, y2));
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  BeginPrimitive();
  const int ax = Offset(vp_x1_, std::min(x1, x2)), bx = Offset(vp_x1_, std::max(x1, x2));
  const int ay = Offset(vp_y1_, std::min(y1, y2)), by = Offset(vp_y1_, std::max(y1, y2));
  // A thick frame's horizontal sides reach one pixel further out, so the
  // corners come out square rather than notched.
  const int grow = thickness_ == 3 ? 1 : 0;
  LineScreen(ax - grow, ay, bx + grow, ay);
  LineScreen(ax - grow, by, bx + grow, by);
  LineScreen(ax, ay, ax, by);
  LineScreen(bx, ay, bx, by);
}

void Canvas::Circle(int cx, int cy, int radius) {
  if (radius < 0 || radius > kCoordLimit) return;
  BeginPrimitive();
  const int ox = Offset(vp_x1_, cx), oy = Offset(vp_y1_, cy);
  // Midpoint circle: one octant walked, mirrored eight ways. Points on the
  // axes and diagonals come up more than once; marks keep Xor honest.
  int x = 0, y = radius, d = 1 - radius;
  while (x <= y) {
    Plot(ox + x, oy + y);
    Plot(ox - x, oy + y);
    Plot(ox + x, oy - y);
    Plot(ox - x, oy - y);
    Plot(ox + y, oy + x);
    Plot(ox - y, oy + x);
    Plot(ox + y, oy - x);
    Plot(ox - y, oy - x);
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

// --- flood fill

void Canvas::FloodFill(int x, int y, uint8_t border) {
  const int seed_x = Offset(vp_x1_, x), seed_y = Offset(vp_y1_, y);
  border = Colour(border);
  if (!OnScreen(seed_x, seed_y)) return;
  if (ScreenPixel(seed_x, seed_y) == border) return;
  NewMarkEpoch();
  const uint32_t epoch = mark_epoch_;
  uint8_t* px = pixels_.data();
  uint32_t* mk = marks_.data();
  auto fillable = [&](size_t i) { return mk[i] != epoch && px[i] != border; };

  // Scanline fill with an explicit stack of seed pixels: each popped seed
  // grows into its whole horizontal run, which is filled and marked; the
  // rows above and below push one seed per fillable run they show.
  fill_stack_.clear();
  fill_stack_.push_back(static_cast<uint32_t>(seed_y) * kScreenWidth + static_cast<uint32_t>(seed_x));
  bool changed = false;
  while (!fill_stack_.empty()) {
    const uint32_t s = fill_stack_.back();
    fill_stack_.pop_back();
    if (!fillable(s)) continue;
    const int row = static_cast<int>(s / kScreenWidth);
    const size_t base = static_cast<size_t>(row) * kScreenWidth;
    int left = static_cast<int>(s % kScreenWidth), right = left;
    while (left > 0 && fillable(base + static_cast<size_t>(left - 1))) --left;
    while (right < kScreenWidth - 1 && fillable(base + static_cast<size_t>(right + 1))) ++right;
    for (int i = left; i <= right; ++i) {
      const size_t p = base + static_cast<size_t>(i);
      mk[p] = epoch;
      if (px[p] != fill_colour_) {
        px[p] = fill_colour_;
        changed = true;
      }
    }
    for (int ny : {row - 1, row + 1}) {
      if (ny < 0 || ny >= kScreenHeight) continue;
      const size_t nbase = static_cast<size_t>(ny) * kScreenWidth;
      bool in_run = false;
      for (int i = left; i <= right; ++i) {
        const bool f = fillable(nbase + static_cast<size_t>(i));
        if (f && !in_run) fill_stack_.push_back(static_cast<uint32_t>(nbase) + static_cast<uint32_t>(i));
        in_run = f;
      }
    }
  }
  if (changed) ++generation_;
}

// --- images

Image Canvas::GetImage(int x1, int y1, int x2, int y2) const {
  Image image;
  const int64_t ax = int64_t{vp_x1_} + std::min(x1, x2), bx = int64_t{vp_x1_} + std::max(x1, x2);
  const int64_t ay = int64_t{vp_y1_} + std::min(y1, y2), by = int64_t{vp_y1_} + std::max(y1, y2);
  const int64_t w = bx - ax + 1, h = by - ay + 1;
  if (w > kMaxImagePixels || h > kMaxImagePixels || w * h > kMaxImagePixels) return image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.assign(static_cast<size_t>(w * h), 0);
  for (int64_t r = 0; r < h; ++r) {
    const int64_t sy = ay + r;
    if (sy < 0 || sy >= kScreenHeight) continue;
    for (int64_t c = 0; c < w; ++c) {
      const int64_t sx = ax + c;
      if (sx < 0 || sx >= kScreenWidth) continue;
      image.pixels[static_cast<size_t>(r * w + c)] =
          pixels_[static_cast<size_t>(sy * kScreenWidth + sx)];
    }
  }
  return image;
}

void Canvas::PutImage(int x, int y, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return;
  }
  const int64_t ox = int64_t{vp_x1_} + x, oy = int64_t{vp_y1_} + y;
  const int64_t c0 = std::max<int64_t>(0, -ox), c1 = std::min<int64_t>(image.width, kScreenWidth - ox);
  if (c0 >= c1) return;
  bool changed = false;
  for (int64_t r = 0; r < image.height; ++r) {
    const int64_t sy = oy + r;
    if (sy < 0 || sy >= kScreenHeight) continue;
    const uint8_t* src = image.pixels.data() + r * image.width;
    uint8_t* dst = pixels_.data() + sy * kScreenWidth + ox;
    for (int64_t c = c0; c < c1; ++c) {
      const uint8_t v = Colour(src[c]);
      if (dst[c] != v) {
        dst[c] = v;
        changed = true;
      }
    }
  }
  if (changed) ++generation_;
}

// --- text

int Canvas::TextWidth(std::string_view text) const { return LayoutText(font_, text_size_, text).width; }

int Canvas::TextHeight(std::string_view text) const {
  return LayoutText(font_, text_size_, text).height;
}

void Canvas::OutTextXY(int x, int y, std::string_view text) {
  const TextLayout layout = LayoutText(font_, text_size_, text);
  const StrokeFont& font = *layout.font;
  const int sx = layout.scale.x_milli, sy = layout.scale.y_milli;
  const int ox = Offset(vp_x1_, x), oy = Offset(vp_y1_, y);
  const bool vertical = direction_ == TextDirection::Vertical;
  const int w = layout.width;
  // Box coordinates (u along the text, v down from the box top) to the
  // screen: a vertical text is the horizontal one turned a quarter turn
  // anticlockwise, pixel for pixel, because both share this rasterisation.
  auto plot_box = [&](int u, int v) {
    if (vertical) {
      Plot(ox + v, oy + w - 1 - u);
    } else {
      Plot(ox + u, oy + v);
    }
  };
  use_marks_ = false;
  int pen = 0;  // font units from the box's left edge
  for (char ch : text) {
    const uint8_t code = static_cast<uint8_t>(ch);
    const StrokeGlyph& glyph = font.glyphs[code];
    if (glyph.defined) {
      const int origin = pen - glyph.left;
      bool have_last = false;
      int last_u = 0, last_v = 0;
      for (uint32_t i = glyph.first; i < glyph.first + glyph.count; ++i) {
        const StrokePoint& p = font.points[i];
        if (p.pen_up) {
          have_last = false;
          continue;
        }
        const int u = FloorDiv(int64_t{origin + p.x} * sx, 1000);
        const int v = layout.margin + FloorDiv(int64_t{p.y - font.top} * sy, 1000);
        if (have_last) {
          WalkLine(last_u, last_v, u, v, plot_box);
        } else {
          plot_box(u, v);  // a stroke of one point still leaves a dot
        }
        last_u = u;
        last_v = v;
        have_last = true;
      }
    }
    pen += font.Advance(code);
  }
}

}  // namespace gds
