// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files: our own palette images round trip, foreign PNGs in VGA
// colours are read, everything else is refused without harm.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/gfx/canvas.h"

namespace gds {
namespace {

// Gives each test a directory named after itself, so tests can reuse file names without
// overwriting one another's files.
class PngFiles : public ::testing::Test {
 protected:
  // The old directory is removed before the new one is made, so a file left by an earlier run
  // cannot satisfy a test or break a check that a file is absent. Nothing is deleted afterwards,
  // which leaves the output of a failed test on disk. The running test's name is already known
  // here because googletest builds the fixture for each test.
  PngFiles() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(GDS_TEST_OUTPUT_DIR) / "png" / info->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes a foreign PNG through libpng's simple API, as an image editor might.
  std::string WriteForeign(const std::string& name, uint32_t format, const std::vector<uint8_t>& data,
                           int width, int height) const {
    // libpng's simple API wants the structure zeroed and the version set before use.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    const std::string path = Path(name);
    // The zero row stride tells libpng that rows are packed without gaps, so data must hold
    // exactly width * height pixels in the given format. This is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, nullptr)) << image.message;
    return path;
  }

  // The outputs of a failed read keep what they held.
  void ExpectRefused(const std::string& path) const {
    // Marker values no test picture has as its size, so a read that cleared, resized or partly
    // filled its outputs before failing would be caught.
    std::vector<uint8_t> indices{1, 2, 3};
    int width = 7, height = 9;
    EXPECT_FALSE(ReadPng(path, indices, width, height)) << path;
    EXPECT_EQ(indices, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
  }

 private:
  std::filesystem::path dir_;
};

// Turns palette indices into packed bytes, red first, from entries laid out as 0xRRGGBB; each cast
// keeps the low eight bits. Index 7 gives AA AA AA, plus FF for opaque when alpha is set. Indices
// must lie within the palette, as they are not checked.
std::vector<uint8_t> Rgb(const std::vector<int>& indices, bool alpha) {
  std::vector<uint8_t> out;
  for (int i : indices) {
    out.push_back(static_cast<uint8_t>(kVgaPalette[i] >> 16));
    out.push_back(static_cast<uint8_t>(kVgaPalette[i] >> 8));
    out.push_back(static_cast<uint8_t>(kVgaPalette[i]));
    if (alpha) out.push_back(0xFF);
  }
  return out;
}

TEST_F(PngFiles, CanvasRoundTripsThroughOurPaletteFile) {
  Canvas c;
  for (int y = 0; y < kScreenHeight; ++y) {
    // Colours run three pixels wide, out of step with the two pixels in a byte, and each row
    // starts 7 further on: 0, 7, 14, then 21 % 16 = 5. Swapped pixels or shifted rows would
    // therefore show.
    for (int x = 0; x < kScreenWidth; ++x) c.PutPixel(x, y, static_cast<uint8_t>((x / 3 + y * 7) % 16));
  }
  const std::string path = Path("screen.png");
  ASSERT_TRUE(WritePng(path, c));
  std::vector<uint8_t> indices;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPng(path, indices, width, height));
  EXPECT_EQ(width, kScreenWidth);
  EXPECT_EQ(height, kScreenHeight);
  EXPECT_EQ(indices, std::vector<uint8_t>(c.Pixels(), c.Pixels() + kScreenWidth * kScreenHeight));

  // An odd width exercises the packing of two pixels to a byte.
  const std::vector<uint8_t> small = {0, 15, 7, 8, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13};
  ASSERT_TRUE(WritePng(Path("small.png"), small.data(), 5, 3));
  // Reads into the vector that still holds the full screen, so the result must shrink to 15
  // entries.
  ASSERT_TRUE(ReadPng(Path("small.png"), indices, width, height));
  EXPECT_EQ(indices, small);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
}

TEST_F(PngFiles, ReadsForeignFilesWhoseColoursAreAllVga) {
  const std::vector<int> picture = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 0};
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    const std::string path = WriteForeign(alpha ? "rgba.png" : "rgb.png",
                                          alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB, Rgb(picture, alpha), 6, 3);
    std::vector<uint8_t> indices;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(path, indices, width, height));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(indices, std::vector<uint8_t>(picture.begin(), picture.end()));
  }
  // Grey levels 00, 55, AA and FF are VGA colours too.
  const std::string grey = WriteForeign("grey.png", PNG_FORMAT_GRAY, {0x00, 0x55, 0xAA, 0xFF}, 4, 1);
  std::vector<uint8_t> indices;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPng(grey, indices, width, height));
  // The indices do not follow brightness: 55 is dark grey, index 8, and AA is light grey, index 7.
  EXPECT_EQ(indices, (std::vector<uint8_t>{0, 8, 7, 15}));
}

TEST_F(PngFiles, RefusesOtherColoursDamageAndGarbage) {
  std::vector<uint8_t> off_palette = Rgb({0, 1, 2, 3}, false);
  // Byte 4 is the green of the second pixel (4 / 3 = 1, remainder 1); one wrong pixel is enough to
  // refuse the file.
  off_palette[4] = 0x12;
  ExpectRefused(WriteForeign("off_palette.png", PNG_FORMAT_RGB, off_palette, 4, 1));
  std::vector<uint8_t> see_through = Rgb({0, 1}, true);
  // Byte 7 is the alpha of the second pixel. Its colour is still in the palette, so only the
  // transparency can cause the refusal.
  see_through[7] = 0x80;
  ExpectRefused(WriteForeign("see_through.png", PNG_FORMAT_RGBA, see_through, 2, 1));

  Canvas c;
  c.SetColor(14);
  c.Line(0, 0, 639, 479);
  ASSERT_TRUE(WritePng(Path("whole.png"), c));
  std::ifstream in(Path("whole.png"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure that the halfway point used below lies well past the PNG signature and header
  // chunk, which take 33 bytes.
  ASSERT_GT(bytes.size(), 200u);
  // The temporary stream closes at the end of its statement, so the content is on disk before the
  // path is handed to the reader.
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  };
  ExpectRefused(write("truncated.png", bytes.substr(0, bytes.size() / 2)));
  // Eight bytes are just the PNG signature, with no chunk after it.
  ExpectRefused(write("header_only.png", bytes.substr(0, 8)));
  std::string flipped = bytes;
  flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x5A);  // bad CRC
  ExpectRefused(write("flipped.png", flipped));
  ExpectRefused(write("garbage.png", "this is not a picture at all, just some text"));
  ExpectRefused(write("empty.png", ""));
  ExpectRefused(Path("missing.png"));
  ExpectRefused(Path(""));  // the test's directory itself
}

// Missing directories are not created on the way, and a width of zero must leave no file behind,
// not even an empty one.
TEST_F(PngFiles, WriteFailsCleanlyWhereItCannotWrite) {
  Canvas c;
  EXPECT_FALSE(WritePng(Path("no/such/dir/screen.png"), c));
  EXPECT_FALSE(WritePng(Path("zero.png"), c.Pixels(), 0, 10));
  EXPECT_FALSE(std::filesystem::exists(Path("zero.png")));
}

}  // namespace
}  // namespace gds
