// SPDX-License-Identifier: GPL-3.0-or-later
// Our small 16-colour graphics library: a 640x480 canvas of palette indices
// with the drawing state and primitives the editor's screen code relies on.
//
// Conventions every caller may depend on:
// - Coordinates are relative to the current viewport's top-left corner.
//   Clipping is always off: a viewport only moves the origin (and bounds what
//   ClearViewPort erases); drawing is clipped to the screen alone.
// - End points are inclusive: Line(0,0,3,0) sets four pixels.
// - Every clear paints the background colour (SetBkColor).
// - Xor mode applies to Line, Rectangle and Circle; each pixel of one
//   primitive is touched once, so drawing it twice restores the screen.
// - Thickness 3 widens a line by one pixel on each side across its main
//   direction (a horizontal line becomes three rows, a vertical one three
//   columns); a thick rectangle's sides meet in square outer corners.
//   Circles always use thickness 1.
// - Text is placed by the top-left corner of its box. Vertical text is
//   turned a quarter turn anticlockwise and reads upwards; its box is the
//   horizontal box turned the same way, with the top-left corner given.
//   Text always draws thin strokes in copy mode, whatever the line style.
// No SDL here: the canvas is plain memory, shown by whichever backend runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gds {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPaletteSize = 16;

// The standard 16-colour VGA palette, as 0xRRGGBB.
extern const uint32_t kVgaPalette[kPaletteSize];

enum class WriteMode : uint8_t { Copy, Xor };
enum class FontId : uint8_t { Small, Triplex };
enum class TextDirection : uint8_t { Horizontal, Vertical };

// A captured rectangle: every pixel's palette index, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height entries
};

class Canvas {
 public:
  Canvas();

  // --- drawing state (colours are palette indices; only the low 4 bits count)
  void SetColor(uint8_t colour);
  void SetBkColor(uint8_t colour);
  uint8_t GetBkColor() const { return bk_colour_; }
  void SetWriteMode(WriteMode mode);
  void SetLineThickness(int thickness);  // 1 or 3; other values act as 1
  void SetFillStyleSolid(uint8_t colour);
  void SetTextStyle(FontId font, TextDirection direction, int size);  // size 1..10
  WriteMode GetWriteMode() const { return write_mode_; }
  int GetLineThickness() const { return thickness_; }

  // Viewport in screen coordinates, inclusive corners; clipping stays off.
  // Corners given the wrong way round (x1 > x2 or y1 > y2) are ignored and
  // the viewport stays as it was.
  void SetViewPort(int x1, int y1, int x2, int y2);
  struct ViewPort {
    int x1, y1, x2, y2;
  };
  ViewPort GetViewPort() const { return {vp_x1_, vp_y1_, vp_x2_, vp_y2_}; }
  void ClearViewPort();  // fills the viewport with the background colour
  void ClearDevice();    // fills the whole screen with the background colour

  // --- primitives (viewport-relative coordinates)
  void PutPixel(int x, int y, uint8_t colour);  // ignores the write mode
  uint8_t GetPixel(int x, int y) const;        // 0 outside the screen
  // In the drawing colour, write mode and (but for circles) thickness.
  void Line(int x1, int y1, int x2, int y2);
  void Rectangle(int x1, int y1, int x2, int y2);  // corners in either order
  void Circle(int cx, int cy, int radius);  // radius 0: one pixel; < 0: nothing
  // Fills the 4-connected region around the seed that is not `border`
  // with the fill colour, in copy mode; the region may already have the
  // fill colour. A seed on the border, or off screen, fills nothing.
  void FloodFill(int x, int y, uint8_t border);
  // Corners in either order; pixels off the screen are captured as 0.
  Image GetImage(int x1, int y1, int x2, int y2) const;
  void PutImage(int x, int y, const Image& image);  // plain copy of every pixel

  // --- stroked text in the current style and colour
  // Codes the font does not define (below 32, 127..159) draw nothing and
  // advance like a space.
  void OutTextXY(int x, int y, std::string_view text);
  // The box of a text, measured along the text (width) and across it
  // (height), whatever the direction: a vertical text covers TextHeight
  // columns and TextWidth rows. The height is the same for every text of a
  // font and size; the tops of capitals lie a few pixels below the box top,
  // and every glyph's ink, brackets and descenders included, stays inside.
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;

  // --- for backends, screenshots and tests
  const uint8_t* Pixels() const { return pixels_.data(); }  // 640*480 indices
  uint8_t ScreenPixel(int x, int y) const;                  // screen coordinates
  // Grows whenever pixels change (at least once per drawing call that
  // changed any); a backend shows the canvas again only when it has moved.
  uint64_t Generation() const { return generation_; }

 private:
  // Plot of one pixel of a primitive, in screen coordinates, with the
  // write mode applied. In Xor mode a pixel already touched by the same
  // primitive (same mark epoch) is left alone.
  void Plot(int sx, int sy);
  void PlotThick(int sx, int sy, bool x_major);
  void LineScreen(int x1, int y1, int x2, int y2);  // thickness applied
  void BeginPrimitive();  // starts a new mark epoch when Xor needs one
  void NewMarkEpoch();
  void FillScreenRect(int x1, int y1, int x2, int y2, uint8_t colour);

  std::vector<uint8_t> pixels_;
  // Per-pixel marks for Xor primitives and flood fill: a pixel is marked
  // when its entry equals mark_epoch_. Allocated on first use.
  std::vector<uint32_t> marks_;
  uint32_t mark_epoch_ = 0;
  bool use_marks_ = false;
  std::vector<uint32_t> fill_stack_;  // kept to reuse its capacity
  uint64_t generation_ = 0;
  uint8_t colour_ = 15;
  uint8_t bk_colour_ = 0;
  uint8_t fill_colour_ = 15;
  WriteMode write_mode_ = WriteMode::Copy;
  int thickness_ = 1;
  FontId font_ = FontId::Triplex;
  TextDirection direction_ = TextDirection::Horizontal;
  int text_size_ = 1;
  int vp_x1_ = 0, vp_y1_ = 0, vp_x2_ = kScreenWidth - 1, vp_y2_ = kScreenHeight - 1;
};

// The canvas as an indexed-colour PNG with the VGA palette, in memory, for
// a caller that writes the file its own way. False, with `png` emptied,
// when encoding fails.
bool EncodePng(const Canvas& canvas, std::vector<uint8_t>& png);
bool EncodePng(const uint8_t* indices, int width, int height, std::vector<uint8_t>& png);
// The same written to `path` through the atomic file writer.
bool WritePng(const std::string& path, const Canvas& canvas);
bool WritePng(const std::string& path, const uint8_t* indices, int width, int height);
// Reads a PNG written by WritePng (or any palette, grey or RGB(A) PNG whose
// colours are all opaque VGA palette colours) back into palette indices.
// False, with the outputs untouched, when the file is missing, not a PNG,
// damaged, larger than 8192x8192, or holds another colour.
bool ReadPng(const std::string& path, std::vector<uint8_t>& indices, int& width, int& height);

}  // namespace gds
