// SPDX-License-Identifier: GPL-3.0-or-later
// What --version prints for both programs: "gdsprog 1.0.0", and in a build
// from a git checkout the commit it was built from, "gdsprog 1.0.0
// (g1a2b3c4)". The version is the project's one (CMake's project()).
#pragma once

#include <string>
#include <string_view>

namespace gds {

std::string VersionLine(std::string_view program);

}  // namespace gds
