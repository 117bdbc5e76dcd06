// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"

#include "app/version_info.h"  // written at build time

namespace gds {

std::string VersionLine(std::string_view program) {
  std::string line = std::string(program) + " " + GDS_VERSION;
  const std::string_view commit = GDS_COMMIT;
  if (!commit.empty()) line += " (" + std::string(commit) + ")";
  return line;
}

}  // namespace gds
