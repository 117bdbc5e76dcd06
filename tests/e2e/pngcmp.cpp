// pngcmp: compares screenshots by palette index, for the real-window tests.
//   pngcmp A.png B.png        exit 0 when every pixel matches, 1 otherwise
//                             (prints the first differences), 2 on bad files
//   pngcmp --pixel A.png X Y  prints the palette index at (X, Y)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/canvas.h"

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--pixel") == 0) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!gds::ReadPng(argv[2], px, w, h)) {
      std::fprintf(stderr, "pngcmp: cannot read %s\n", argv[2]);
      return 2;
    }
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    if (x < 0 || y < 0 || x >= w || y >= h) return 2;
    std::printf("%d\n", px[static_cast<size_t>(y) * w + x]);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: pngcmp A.png B.png | pngcmp --pixel A.png X Y\n");
    return 2;
  }
  std::vector<uint8_t> a, b;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  if (!gds::ReadPng(argv[1], a, aw, ah) || !gds::ReadPng(argv[2], b, bw, bh)) {
    std::fprintf(stderr, "pngcmp: cannot read %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  if (aw != bw || ah != bh) {
    std::printf("size differs: %dx%d vs %dx%d\n", aw, ah, bw, bh);
    return 1;
  }
  int differing = 0;
  for (int y = 0; y < ah; ++y) {
    for (int x = 0; x < aw; ++x) {
      const size_t i = static_cast<size_t>(y) * aw + x;
      if (a[i] != b[i] && differing++ < 10) std::printf("(%d, %d): %d vs %d\n", x, y, a[i], b[i]);
    }
  }
  if (differing > 0) std::printf("%d pixels differ\n", differing);
  return differing == 0 ? 0 : 1;
}
