// SPDX-License-Identifier: GPL-3.0-or-later
// What a folder holds, entry by entry, to show that a write changed exactly
// what it should: type and permission bits, inode, owner, bytes of a regular
// file, text of a link.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace gds::test {

struct FileState {
  mode_t mode = 0;  // type and permission bits
  ino_t inode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string bytes;  // regular files
  std::string link;   // symbolic links

  bool operator==(const FileState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileState& state) {
  return out << "{mode " << std::oct << state.mode << std::dec << ", inode " << state.inode << ", owner " << state.uid
             << ":" << state.gid << ", " << state.bytes.size() << " bytes" << (state.link.empty() ? "" : ", -> ")
             << state.link << "}";
}

inline FileState StateOfEntry(const std::string& path) {
  FileState state;
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.mode = info.st_mode;
  state.inode = info.st_ino;
  state.uid = info.st_uid;
  state.gid = info.st_gid;
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else if (S_ISLNK(info.st_mode)) {
    std::vector<char> text(4096);
    const ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n > 0) state.link.assign(text.data(), static_cast<size_t>(n));
  }
  return state;
}

// Every entry of `folder` (not recursive), by name. Never opens anything
// but regular files, so FIFOs and devices are safe to list.
inline std::map<std::string, FileState> FolderState(const std::string& folder) {
  std::map<std::string, FileState> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries[name] = StateOfEntry(folder + "/" + name);
  }
  closedir(dir);
  return entries;
}

}  // namespace gds::test
