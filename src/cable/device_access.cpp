// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/device_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace gds {

// Supplies errno text and, by checking a node's owning group against this process's groups, a
// suffix to append to it.
std::string ErrorText(int error) { return std::strerror(error); }

namespace {

bool InGroup(gid_t group) {
  // Checked apart because POSIX leaves open whether getgroups includes the effective group.
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

}  // namespace

std::string GroupHint(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_gid == 0 || InGroup(info.st_gid)) return "";
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  // A gid without an entry returns 0 with `found` null; an entry over 4096 bytes fails with
  // ERANGE. Both give no hint.
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "";
  }
  // `gr_name` points into `buffer`, so it is copied before returning.
  return std::string(": add your user to group ") + found->gr_name;
}

}  // namespace gds
