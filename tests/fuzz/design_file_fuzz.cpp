// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a design file, through the loader the Load File command
// uses and back out through the saver. A load must never fault, must refuse
// a file shorter than 386 bytes without touching anything, and must give a
// design the editor can work on; saving that design and loading it again
// must give back every entry that is shown, and a second save the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/formats.h"
#include "core/design_file.h"
#include "fuzz_check.h"

namespace gds::fuzz {
namespace {

constexpr int16_t kUntouchedType = -1;
constexpr uint8_t kUntouchedCell = 0xA5;

// The same bytes through the file function, from a file that lives in
// memory only: both must agree on what the file holds.
void RequireFileLoaderAgrees(std::span<const uint8_t> bytes, LoadResult decoded, int16_t device_type,
                             const FuseImage& image) {
  const int fd = memfd_create("design", MFD_CLOEXEC);
  if (fd < 0) return;  // no memory files here: the pure decoder still ran
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const FileLoad read = LoadFile(path, DesignFileFormat(), {.shown = path});
  close(fd);
  if (done != bytes.size()) return;
  Require(read.result == decoded, "LoadFile and DecodeDesignFile give the same result");
  if (!read.ok()) return;
  Require(read.contents.design.DeviceType == device_type, "LoadFile and DecodeDesignFile give the same device type");
  Require(read.contents.image == image, "LoadFile and DecodeDesignFile give the same cells");
}

void CheckLoad(std::span<const uint8_t> bytes) {
  int16_t device_type = kUntouchedType;
  FuseImage fuse_map{};
  for (FuseRow& row : fuse_map) row.fill(kUntouchedCell);
  const FuseImage before = fuse_map;

  const LoadResult result = DecodeDesignFile(bytes, device_type, fuse_map);
  RequireFileLoaderAgrees(bytes, result, device_type, fuse_map);
  if (bytes.size() < static_cast<size_t>(kDesignFileSize)) {
    Require(result == LoadResult::Invalid, "a short file is refused");
    Require(device_type == kUntouchedType && fuse_map == before, "a refused file changes nothing");
    return;
  }
  Require(result == LoadResult::Loaded, "a file of 386 bytes or more loads");
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      Require(fuse_map[r][c] == bytes[2 + r * kFuseCells + c], "the cells are taken as they are");
    }
  }

  // What Load File does with it.
  Design design;
  design.DeviceType = device_type;
  const FuseImage loaded = fuse_map;
  UnpackFuseMap(design, fuse_map);
  RequireDesignInvariants(design);
  Require(fuse_map == loaded, "unpacking leaves the image alone");

  // Save File, then Load File of the saved bytes.
  fuse_map = BuildFuseMap(design);
  const DesignFileBytes saved = EncodeDesignFile(design.DeviceType, fuse_map);
  Require((saved[0] == 0 && saved[1] == 0) || (saved[0] == 1 && saved[1] == 0) || (saved[0] == 0 && saved[1] == 1),
          "a saved file has one of the three type pairs");
  int16_t again_type = kUntouchedType;
  FuseImage again_map{};
  Require(DecodeDesignFile(saved, again_type, again_map) == LoadResult::Loaded, "a saved file loads");
  Design again;
  again.DeviceType = again_type;
  UnpackFuseMap(again, again_map);
  RequireDesignInvariants(again);
  Require(SameActiveEntries(design, again), "save and load give back every active entry");

  again_map = BuildFuseMap(again);
  Require(EncodeDesignFile(again.DeviceType, again_map) == saved, "a second save writes the same bytes");
}

}  // namespace
}  // namespace gds::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gds::fuzz::CheckLoad(std::span<const uint8_t>(data, size));
  return 0;
}
