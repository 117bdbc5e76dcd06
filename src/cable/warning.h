// SPDX-License-Identifier: GPL-3.0-or-later
// One line of explanation for the user when a cable backend cannot reach
// its device or file (e.g. "/dev/parport0: Permission denied: add your user
// to group lp"). The program goes on without it.
#pragma once

#include <functional>
#include <string_view>

namespace gds {

using CableWarning = std::function<void(std::string_view)>;

}  // namespace gds
