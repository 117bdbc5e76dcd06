// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch folder for a whole session that uses the file commands: the
// session runs in base/work (base a TempDir), so a test can check afterwards
// that nothing outside the work folder was touched.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace gds::test {

// What a folder entry looks like, compared whole: type, size, times, bytes.
struct EntryState {
  mode_t mode = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::string bytes;  // regular files only

  bool operator==(const EntryState& other) const {
    return mode == other.mode && size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
           mtime.tv_nsec == other.mtime.tv_nsec && ctime.tv_sec == other.ctime.tv_sec &&
           ctime.tv_nsec == other.ctime.tv_nsec && bytes == other.bytes;
  }
};

inline EntryState StateOf(const std::filesystem::path& path) {
  EntryState state;
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.mode = info.st_mode;
  state.size = info.st_size;
  state.mtime = info.st_mtim;
  state.ctime = info.st_ctim;
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return state;
}

// Every entry of a folder (not recursive) and the folder itself as ".".
inline std::map<std::string, EntryState> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, EntryState> entries;
  entries["."] = StateOf(folder);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    entries[entry.path().filename().string()] = StateOf(entry.path());
  }
  return entries;
}

class Sandbox {
 public:
  Sandbox() {
    if (!temp_.ok()) return;
    base_ = temp_.Path();
    work_ = base_ / "work";
    std::filesystem::create_directory(work_);
    old_cwd_ = std::filesystem::current_path();
  }
  ~Sandbox() {
    std::error_code error;
    if (entered_) std::filesystem::current_path(old_cwd_, error);
    if (mounted_) umount2(work_.c_str(), MNT_DETACH);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  bool ok() const { return temp_.ok(); }
  const std::filesystem::path& Base() const { return base_; }
  const std::filesystem::path& Work() const { return work_; }

  // Gives the work folder a small file system of its own (a tmpfs with
  // these options; see MountPrivateTmpfs).
  bool MountTmpfsOnWork(const std::string& options) {
    mounted_ = MountPrivateTmpfs(work_.string(), options);
    return mounted_;
  }

  // Takes the snapshot of the parent and makes the work folder current.
  void Enter() {
    before_ = Snapshot(base_);
    std::filesystem::current_path(work_);
    entered_ = true;
  }
  void Leave() {
    std::filesystem::current_path(old_cwd_);
    entered_ = false;
  }
  // The names of entries of the parent that differ from the snapshot (the
  // work folder's own times excepted: its contents were meant to change).
  std::vector<std::string> ChangedOutside() const {
    std::map<std::string, EntryState> now = Snapshot(base_);
    std::vector<std::string> changed;
    for (const auto& [name, state] : now) {
      const auto was = before_.find(name);
      if (was == before_.end()) {
        changed.push_back(name + " (new)");
      } else if (name == "work" ? (state.mode != was->second.mode) : !(state == was->second)) {
        changed.push_back(name);
      }
    }
    for (const auto& [name, state] : before_) {
      if (now.count(name) == 0) changed.push_back(name + " (gone)");
    }
    return changed;
  }

 private:
  TempDir temp_;  // first: removed last
  std::filesystem::path base_;
  std::filesystem::path work_;
  std::filesystem::path old_cwd_;
  std::map<std::string, EntryState> before_;
  bool entered_ = false;
  bool mounted_ = false;
};

}  // namespace gds::test
