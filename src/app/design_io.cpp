// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design_io.h"

#include <cerrno>
#include <string_view>
#include <vector>

namespace gds {

// Encodes designs to bytes and passes them to the os layer's writers in two ways: a save replaces
// its file atomically, while a recovery file is created only under a name not yet taken. The
// recovery path encodes once and tries the current folder, then the state folder. The result
// travels with the path it belongs to, so the caller can name the file.
FileWrite WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                          const WriteCalls& calls) {
  const DesignFileBytes bytes = EncodeDesignFile(device_type, image);
  return WriteFileAtomically(path, bytes, calls);
}

namespace {

// `folder` is put straight before the name, so it must be empty or end in "/".
RecoveryWrite WriteRecoveryIn(const std::string& folder, const DesignFileBytes& bytes, const char* stamp) {
  constexpr int kNamesTried = 100;
  RecoveryWrite recovery;
  for (int n = 1; n <= kNamesTried; ++n) {
    recovery.path =
        folder + std::string("gdsedit-recovered-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".GDS";
    recovery.written = WriteNewFile(recovery.path, bytes);
    // Only a taken name earns another number. If all 100 are taken, the last EEXIST is returned.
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
  // When both folders fail, the current folder's error is the one reported.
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
