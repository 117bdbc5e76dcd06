// SPDX-License-Identifier: GPL-3.0-or-later
// pngcmp: compares screenshots by palette index, for the real-window tests.
//   pngcmp [OPTIONS] A.png B.png   exit 0 when every compared pixel matches,
//                                  1 otherwise (prints the first differences),
//                                  2 on bad use or unreadable files
//     --only X1 Y1 X2 Y2           compare only inside this rectangle
//     --mask X1 Y1 X2 Y2           leave this rectangle out (repeatable)
//   pngcmp --pixel A.png X Y       prints the palette index at (X, Y)
//   pngcmp --downscale N IN.png OUT.png
//                                  checks that IN is made of NxN squares of one
//                                  colour each (a picture shown at a whole
//                                  scale) and writes it at 1/N size; exit 1
//                                  on the first square that is not
// Rectangles are inclusive, in pixels. A dialog is judged by --only on the
// message bar; a screen that differs by design in one place (the cable line
// of the title, the status line) by --mask.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/gfx/canvas.h"

namespace {

struct Rect {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  bool Holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 0 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseRect(char** args, Rect& rect) {
  return ParseInt(args[0], rect.x1) && ParseInt(args[1], rect.y1) && ParseInt(args[2], rect.x2) &&
         ParseInt(args[3], rect.y2) && rect.x1 <= rect.x2 && rect.y1 <= rect.y2;
}

int Usage() {
  std::fprintf(stderr,
               "usage: pngcmp [--only X1 Y1 X2 Y2] [--mask X1 Y1 X2 Y2]... A.png B.png\n"
               "       pngcmp --pixel A.png X Y\n"
               "       pngcmp --downscale N IN.png OUT.png\n");
  return 2;
}

int PrintPixel(const char* path, const char* x_text, const char* y_text) {
  std::vector<uint8_t> px;
  int w = 0, h = 0, x = 0, y = 0;
  if (!ParseInt(x_text, x) || !ParseInt(y_text, y)) return Usage();
  if (!gds::ReadPng(path, px, w, h)) {
    std::fprintf(stderr, "pngcmp: cannot read %s\n", path);
    return 2;
  }
  if (x >= w || y >= h) {
    std::fprintf(stderr, "pngcmp: (%d, %d) is outside the %dx%d image\n", x, y, w, h);
    return 2;
  }
  std::printf("%d\n", px[static_cast<size_t>(y) * w + x]);
  return 0;
}

int Downscale(const char* scale_text, const char* in, const char* out) {
  int n = 0, w = 0, h = 0;
  std::vector<uint8_t> px;
  if (!ParseInt(scale_text, n) || n < 1) return Usage();
  if (!gds::ReadPng(in, px, w, h)) {
    std::fprintf(stderr, "pngcmp: cannot read %s\n", in);
    return 2;
  }
  if (w % n != 0 || h % n != 0) {
    std::printf("%dx%d is not a whole number of %dx%d squares\n", w, h, n, n);
    return 1;
  }
  const int sw = w / n, sh = h / n;
  std::vector<uint8_t> small(static_cast<size_t>(sw) * sh);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t corner = px[static_cast<size_t>(y - y % n) * w + (x - x % n)];
      if (px[static_cast<size_t>(y) * w + x] != corner) {
        std::printf("(%d, %d) differs from its square's corner: %d vs %d\n", x, y, px[static_cast<size_t>(y) * w + x],
                    corner);
        return 1;
      }
    }
  }
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) small[static_cast<size_t>(y) * sw + x] = px[static_cast<size_t>(y * n) * w + x * n];
  }
  if (!gds::WritePng(out, small.data(), sw, sh)) {
    std::fprintf(stderr, "pngcmp: cannot write %s\n", out);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--pixel") == 0) return PrintPixel(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--downscale") == 0) return Downscale(argv[2], argv[3], argv[4]);

  bool only_given = false;
  Rect only;
  std::vector<Rect> masks;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const bool only_option = std::strcmp(argv[i], "--only") == 0;
    if (only_option || std::strcmp(argv[i], "--mask") == 0) {
      Rect rect;
      if (i + 4 >= argc || !ParseRect(argv + i + 1, rect)) return Usage();
      if (only_option) {
        only = rect;
        only_given = true;
      } else {
        masks.push_back(rect);
      }
      i += 4;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return Usage();

  std::vector<uint8_t> a, b;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  if (!gds::ReadPng(files[0], a, aw, ah) || !gds::ReadPng(files[1], b, bw, bh)) {
    std::fprintf(stderr, "pngcmp: cannot read %s or %s\n", files[0], files[1]);
    return 2;
  }
  if (aw != bw || ah != bh) {
    std::printf("size differs: %dx%d vs %dx%d\n", aw, ah, bw, bh);
    return 1;
  }
  int differing = 0;
  Rect box{aw, ah, -1, -1};  // where the differences lie
  for (int y = 0; y < ah; ++y) {
    for (int x = 0; x < aw; ++x) {
      if (only_given && !only.Holds(x, y)) continue;
      bool masked = false;
      for (const Rect& m : masks) masked = masked || m.Holds(x, y);
      if (masked) continue;
      const size_t i = static_cast<size_t>(y) * aw + x;
      if (a[i] == b[i]) continue;
      if (differing++ < 10) std::printf("(%d, %d): %d vs %d\n", x, y, a[i], b[i]);
      box = Rect{std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    }
  }
  if (differing > 0) {
    std::printf("%d pixels differ, within (%d, %d)-(%d, %d)\n", differing, box.x1, box.y1, box.x2, box.y2);
  }
  return differing == 0 ? 0 : 1;
}
