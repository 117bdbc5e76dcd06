// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the cable backend tests: a virtual clock, the temporary
// folder, a collector of warning lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cable/warning.h"
#include "isp/cable.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace gds::test {

using TestClock = VirtualClock;

struct Warnings {
  CableWarning Sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
  std::vector<std::string> lines;
};

}  // namespace gds::test
