// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files of the canvas: screenshots, golden images of the tests, and
// the same images in memory for callers that write their files themselves.
//
// libpng reports errors by longjmp to the setjmp of the call that failed.
// Each libpng sequence therefore runs in a function of its own whose locals
// are all plain values; the buffers it fills and the FILE it uses belong to
// the caller, so a jump out of a damaged file skips no destructor and
// leaks nothing. Pictures are encoded in memory and written by the one file
// writer (os/files.h), so a PNG on disk is never half written.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "os/files.h"
#include "pc/gfx/canvas.h"

namespace gds {

namespace {

constexpr uint32_t kMaxPngSide = 8192;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Quiet: a damaged file is reported by the return value alone. An error
// handler must not return; it jumps back to the setjmp of the call.
void IgnoreWarning(png_structp, png_const_charp) {}
[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Where libpng's output goes: the caller's buffer. Growing it may throw,
// which must not cross libpng's C frames: a failed growth becomes a libpng
// error instead.
void AppendToBuffer(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");  // jumps: nothing of this frame needs undoing
}
void FlushNothing(png_structp) {}

bool WriteRows(std::vector<uint8_t>& out, const uint8_t* indices, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToBuffer, FlushNothing);
  // Four bits per pixel: 16 colours fit, and a screen shot stays small.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) {
    palette[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
    palette[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
    palette[i].blue = static_cast<png_byte>(kVgaPalette[i]);
  }
  png_set_PLTE(png, info, palette, kPaletteSize);
  png_write_info(png, info);
  png_set_packing(png);  // our rows hold one index per byte
  for (int y = 0; y < height; ++y) {
    // libpng does not write through the row pointer; its API is not const.
    png_write_row(png, const_cast<png_bytep>(indices + static_cast<size_t>(y) * width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads the whole image as 8-bit RGBA into `rgba`. Returns false on any
// libpng error or when the image is too large.
bool ReadRgba(std::FILE* file, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // Everything becomes 8-bit RGBA: palette and grey images expand, 16-bit
  // channels drop to 8 bits, and an image without alpha gets opaque alpha.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, rgba.data() + static_cast<size_t>(y) * width * 4, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool EncodePng(const uint8_t* indices, int width, int height, std::vector<uint8_t>& png) {
  png.clear();
  if (indices == nullptr || width <= 0 || height <= 0) return false;
  // Indices above 15 have no palette entry; write them masked like the
  // canvas masks its colours.
  std::vector<uint8_t> masked(indices, indices + static_cast<size_t>(width) * height);
  for (uint8_t& v : masked) v &= 0x0F;
  if (WriteRows(png, masked.data(), width, height)) return true;
  png.clear();
  return false;
}

bool WritePng(const std::string& path, const uint8_t* indices, int width, int height) {
  std::vector<uint8_t> png;
  return EncodePng(indices, width, height, png) && WriteFileAtomically(path, png).ok();
}

bool WritePng(const std::string& path, const Canvas& canvas) {
  return WritePng(path, canvas.Pixels(), kScreenWidth, kScreenHeight);
}

bool EncodePng(const Canvas& canvas, std::vector<uint8_t>& png) {
  return EncodePng(canvas.Pixels(), kScreenWidth, kScreenHeight, png);
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& indices, int& width, int& height) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  if (!ReadRgba(file.get(), rgba, w, h)) return false;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    if (p[3] != 0xFF) return false;  // a see-through pixel has no palette colour
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    int index = -1;
    for (int c = 0; c < kPaletteSize; ++c) {
      if (kVgaPalette[c] == rgb) {
        index = c;
        break;
      }
    }
    if (index < 0) return false;
    out[i] = static_cast<uint8_t>(index);
  }
  indices = std::move(out);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace gds
