// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design_io.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/jedec.h"

namespace gds {

FileWrite WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                          const WriteCalls& calls) {
  const DesignFileBytes bytes = EncodeDesignFile(device_type, image);
  return WriteFileAtomically(path, bytes, calls);
}

namespace {

// What a file that could not be read whole means to Load; Loaded when it was read.
LoadResult LoadResultOf(ReadResult read) {
  switch (read) {
    case ReadResult::Read:
      return LoadResult::Loaded;
    case ReadResult::NotFound:
      return LoadResult::NotFound;
    case ReadResult::CannotOpen:
    case ReadResult::InUse:
      return LoadResult::CannotOpen;
    case ReadResult::ReadFailed:
      break;
  }
  return LoadResult::Invalid;
}

}  // namespace

LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image, std::string* reason,
                          const ReadTurn& turn) {
  // Read into a local buffer first: a short or failing file must leave the
  // caller's design and image as they were.
  DesignFileBytes bytes{};
  size_t got = 0;
  if (const LoadResult prefix = LoadResultOf(ReadFilePrefix(path, bytes, got, reason, turn));
      prefix != LoadResult::Loaded) {
    return prefix;
  }
  return DecodeDesignFile(std::span<const uint8_t>(bytes.data(), got), device_type, image);
}

LoadResult ReadJedecFile(const std::string& path, int16_t& device_type, FuseImage& image, std::string* reason,
                         std::string* ignored, const ReadTurn& turn) {
  if (ignored != nullptr) ignored->clear();
  // One byte more than the largest file tells a file that is too large.
  std::vector<uint8_t> bytes(kMaxJedecFileBytes + 1);
  size_t got = 0;
  if (const LoadResult prefix = LoadResultOf(ReadFilePrefix(path, bytes, got, reason, turn));
      prefix != LoadResult::Loaded) {
    return prefix;
  }
  if (got > kMaxJedecFileBytes) {
    if (reason != nullptr) {
      *reason = "larger than " + std::to_string(kMaxJedecFileBytes >> 20) + " MiB, too large for a fuse file";
    }
    return LoadResult::Invalid;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), got);
  const JedecRead read = DecodeJedec(text, 0, ignored);
  if (!read.ok()) {
    if (reason != nullptr) *reason = read.refusal;
    return LoadResult::Invalid;
  }
  device_type = read.design.device_type;
  image = read.design.image;
  return LoadResult::Loaded;
}

LoadResult ReadAnyDesignFile(const std::string& path, int16_t& device_type, FuseImage& image, std::string* reason,
                             std::string* ignored, const ReadTurn& turn) {
  if (HasJedecExtension(path)) return ReadJedecFile(path, device_type, image, reason, ignored, turn);
  if (ignored != nullptr) ignored->clear();
  return ReadDesignFile(path, device_type, image, reason, turn);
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

RecoveryWrite WriteRecoveryFile(const Design& design, std::time_t now, const std::string& state_folder) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = "00000000-000000";
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const DesignFileBytes bytes = EncodeDesign(design);
  RecoveryWrite recovery = WriteRecoveryIn("", bytes, stamp);
  // A folder that takes no new file (or is full) must not lose the edits.
  if (recovery.written.ok() || state_folder.empty()) return recovery;
  MakeUserFolders(state_folder);
  RecoveryWrite elsewhere = WriteRecoveryIn(state_folder + "/", bytes, stamp);
  return elsewhere.written.ok() ? elsewhere : recovery;
}

std::string InterruptedSaveText(const LeftBackup& backup) {
  std::tm local{};
  localtime_r(&backup.modified, &local);
  char kept_at[32] = "";
  std::strftime(kept_at, sizeof kept_at, "%Y-%m-%d %H:%M:%S", &local);
  return "An interrupted save left the old design in " + AbsolutePath(backup.path) + " (" + kept_at + ")";
}

}  // namespace gds
