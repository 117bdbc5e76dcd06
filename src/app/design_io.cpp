#include "app/design_io.h"

#include <cerrno>

namespace gds {

FileWrite WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                          const WriteCalls& calls) {
  const DesignFileBytes bytes = EncodeDesignFile(device_type, image);
  return WriteFileAtomically(path, bytes, calls);
}

LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image, std::string* reason) {
  // Read into a local buffer first: a short or failing file must leave the
  // caller's design and image as they were.
  DesignFileBytes bytes{};
  size_t got = 0;
  switch (ReadFilePrefix(path, bytes, got, reason)) {
    case ReadResult::Read:
      break;
    case ReadResult::NotFound:
      return LoadResult::NotFound;
    case ReadResult::CannotOpen:
      return LoadResult::CannotOpen;
    case ReadResult::ReadFailed:
      return LoadResult::Invalid;
  }
  return DecodeDesignFile(std::span<const uint8_t>(bytes.data(), got), device_type, image);
}

DesignFileBytes DesignFileBytesOf(const Design& design, const FuseCodec& codec) {
  // The codec's scratch copies are the caller's: build on a copy.
  FuseCodec built = codec;
  BuildFuseMap(design, built);
  return EncodeDesignFile(design.DeviceType, built.FuseMap);
}

namespace {

RecoveryWrite WriteRecoveryIn(const std::string& folder, const DesignFileBytes& bytes, const char* stamp) {
  constexpr int kNamesTried = 100;
  RecoveryWrite recovery;
  for (int n = 1; n <= kNamesTried; ++n) {
    recovery.path =
        folder + std::string("gdsedit-recovered-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".GDS";
    recovery.written = WriteNewFile(recovery.path, bytes);
    if (recovery.written.error != EEXIST) break;
  }
  return recovery;
}

}  // namespace

RecoveryWrite WriteRecoveryFile(const Design& design, const FuseCodec& codec, std::time_t now,
                                const std::string& state_folder) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = "00000000-000000";
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const DesignFileBytes bytes = DesignFileBytesOf(design, codec);
  RecoveryWrite recovery = WriteRecoveryIn("", bytes, stamp);
  // A folder that takes no new file (or is full) must not lose the edits.
  if (recovery.written.Ok() || state_folder.empty()) return recovery;
  MakeUserFolders(state_folder);
  RecoveryWrite elsewhere = WriteRecoveryIn(state_folder + "/", bytes, stamp);
  return elsewhere.written.Ok() ? elsewhere : recovery;
}

std::string InterruptedSaveText(const std::string& backup) {
  return "An interrupted save left the old design in " + AbsolutePath(backup);
}

}  // namespace gds
