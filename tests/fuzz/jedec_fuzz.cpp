// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a JEDEC fuse file, with and without a device given.
// A read must never fault; a refusal is one line; a file that is read gives
// a chip of the table and an image of 0s and 1s, which written out again
// reads back to the same device and image with nothing ignored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/device.h"
#include "core/jedec.h"
#include "fuzz_check.h"

namespace gds::fuzz {
namespace {

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

void CheckRead(std::string_view text, int16_t forced_device) {
  std::string ignored = "unset";
  const JedecRead read = DecodeJedec(text, forced_device, &ignored);
  Require(OneLine(ignored), "the ignored fields are named in one line");
  if (!read.ok()) {
    Require(!read.refusal.empty() && OneLine(read.refusal), "a refusal is one line");
    Require(ignored.empty(), "a refused file names no ignored fields");
    return;
  }
  Require(ValidDeviceType(read.design.device_type), "the device is 14, 18 or 22");
  Require(forced_device == 0 || read.design.device_type == forced_device, "a given device is kept");
  for (const FuseRow& row : read.design.image) {
    for (const uint8_t cell : row) Require(cell <= 1, "every fuse is 0 or 1");
  }

  JedecWriteInfo info;
  const std::string written = EncodeJedec(read.design.device_type, read.design.image, &info);
  Require(info.cells_written_as_one == 0, "an image read has no other cells");
  std::string again_ignored = "unset";
  const JedecRead again = DecodeJedec(written, 0, &again_ignored);
  Require(again.ok(), "a file written reads back");
  Require(again_ignored.empty(), "a file written has nothing to ignore");
  Require(again.design.device_type == read.design.device_type && again.design.image == read.design.image,
          "a file written reads back to the same device and image");
}

}  // namespace
}  // namespace gds::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  gds::fuzz::CheckRead(text, 0);
  for (const gds::Device& device : gds::Devices()) gds::fuzz::CheckRead(text, device.device_type);
  return 0;
}
