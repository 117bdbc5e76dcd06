// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/cable_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace gds {

// Only a missing or unreadable folder's entries are absent from the result: the error code
// overload then yields no entry instead of throwing, so a caller gets an empty list.
std::vector<std::string> NumberedNodes(const std::string& folder, const std::string& prefix) {
  namespace fs = std::filesystem;
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // A name that is the prefix alone goes too, so digits holds at least one character below.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    // Six digits at most keep stol within a long.
    if (digits.size() > 6) continue;
    // The number leads the pair, so ttyUSB2 sorts before ttyUSB10, which comparing the names would
    // turn round.
    nodes.emplace_back(std::stol(digits), entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : nodes) paths.push_back(std::move(path));
  return paths;
}

std::vector<SeenCable> ListCables(const CableSeams& seams, const DeviceFolders& folders) {
  std::vector<SeenCable> seen;
  for (const CableType& type : CableTypes()) {
    if (type.list != nullptr) type.list(seams, folders, seen);
  }
  return seen;
}

}  // namespace gds
