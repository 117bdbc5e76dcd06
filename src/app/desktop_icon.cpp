// SPDX-License-Identifier: GPL-3.0-or-later
// gds_desktop_icon: draws the program's icon for the desktop (run by the
// build, not installed): the buffer pin icon as the editor shows it,
// driving its wire into a grid line with a connected crossing, on the
// screen's black with the matrix's green frame. One 48x48 picture in the
// colour scheme, written as PNGs of 48, 128 and 256 pixels (each pixel
// made a square of whole pixels, so the lines stay sharp) and as an SVG of
// the same squares.
//
//   gds_desktop_icon OUTPUT_FOLDER
// writes gdsedit-48.png, -128, -192, -256, -512.png and gdsedit.svg.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "cable/no_cable_port.h"
#include "pc/headless/headless_platform.h"
#include "pc/mouse.h"
#include "ui/icons.h"
#include "ui/layout.h"

namespace gds {
namespace {

constexpr int kTile = 48;

struct Picture {
  int size = 0;
  std::vector<uint8_t> pixels;  // palette indices, row by row
  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * size + x]; }
};

// The 48x48 picture, drawn with the editor's own icon and colours.
Picture DrawTile() {
  HeadlessPlatform platform;
  NoCablePort port;
  auto ctx = std::make_unique<AppContext>(platform, port);
  MouseReset(platform);
  platform.OpenGraphics();
  BuildIcons(ctx->view);

  Canvas& canvas = platform.Graphics();
  canvas.ClearDevice();
  const ColourScheme& scheme = ctx->scheme;
  // As on the screen: the pin's wire runs on as its row's grid line to
  // the crossing with a column's line, connected there.
  const int icon_x = 0, wire_y = 23, line_x = 43;
  canvas.PutImage(icon_x, wire_y - 10, ctx->icons.HorizontalIcons[pmBuffer]);
  canvas.SetColor(static_cast<uint8_t>(scheme.GridColour));
  canvas.Line(icon_x + layout::kIconLength - 1, wire_y, line_x + 3, wire_y);
  canvas.Line(line_x, 2, line_x, kTile - 3);
  canvas.SetColor(static_cast<uint8_t>(scheme.ForeColour));
  canvas.Circle(line_x, wire_y, 3);
  canvas.SetColor(static_cast<uint8_t>(scheme.FrameColour));
  canvas.Rectangle(0, 0, kTile - 1, kTile - 1);

  Picture tile{kTile, std::vector<uint8_t>(kTile * kTile)};
  for (int y = 0; y < kTile; ++y) {
    for (int x = 0; x < kTile; ++x) tile.At(x, y) = canvas.ScreenPixel(x, y);
  }
  return tile;
}

// The tile at `size` pixels: each tile pixel a square of whole pixels,
// centred, the frame moved out to the edge and as thick as a tile pixel.
Picture Scaled(Picture& tile, int size) {
  const int factor = size / kTile;
  const int margin = (size - factor * kTile) / 2;
  Picture out{size, std::vector<uint8_t>(static_cast<size_t>(size) * size, 0)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int tx = (x - margin) / factor, ty = (y - margin) / factor;
      const bool inside = x >= margin && y >= margin && tx < kTile && ty < kTile;
      const bool frame = x < factor || y < factor || x >= size - factor || y >= size - factor;
      if (frame) {
        out.At(x, y) = tile.At(0, 0);
      } else if (inside && tx > 0 && ty > 0 && tx < kTile - 1 && ty < kTile - 1) {
        out.At(x, y) = tile.At(tx, ty);
      }
    }
  }
  return out;
}

std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

// The same squares as vector shapes: one rectangle per run of a colour.
std::string Svg(Picture& tile) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\" "
      "shape-rendering=\"crispEdges\">\n"
      "  <rect width=\"48\" height=\"48\" fill=\"" + Hex(kVgaPalette[0]) + "\"/>\n";
  for (int y = 0; y < kTile; ++y) {
    int x = 0;
    while (x < kTile) {
      const uint8_t colour = tile.At(x, y);
      int end = x + 1;
      while (end < kTile && tile.At(end, y) == colour) ++end;
      if (colour != 0) {
        svg += "  <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(end - x) + "\" height=\"1\" fill=\"" + Hex(kVgaPalette[colour & 0x0F]) + "\"/>\n";
      }
      x = end;
    }
  }
  return svg + "</svg>\n";
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gds_desktop_icon OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  gds::Picture tile = gds::DrawTile();
  // 192 and 512 are for the web page's manifest (src/pc/web/page/icons).
  for (const int size : {48, 128, 192, 256, 512}) {
    gds::Picture picture = gds::Scaled(tile, size);
    const std::string path = folder + "/gdsedit-" + std::to_string(size) + ".png";
    if (!gds::WritePng(path, picture.pixels.data(), size, size)) {
      std::fprintf(stderr, "gds_desktop_icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string svg_path = folder + "/gdsedit.svg";
  std::ofstream svg(svg_path, std::ios::binary | std::ios::trunc);
  svg << gds::Svg(tile);
  if (!svg.flush()) {
    std::fprintf(stderr, "gds_desktop_icon: cannot write %s\n", svg_path.c_str());
    return 1;
  }
  return 0;
}
