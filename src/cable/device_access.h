// SPDX-License-Identifier: GPL-3.0-or-later
// The words for a device node that cannot be used, shared by the backends
// that open one (ppdev, serial, GPIO): the system's own message and the one
// fix a user can make without root, joining the group that owns the node.
#pragma once

#include <string>

namespace gds {

// The system's message for an errno value.
std::string ErrorText(int error);

// ": add your user to group G" for the group that owns `path`, or "" when
// root's group owns it, this process is in that group already (joining it
// would change nothing: the node keeps its group out), or it cannot be
// looked at. Debian's udev rules give
// parallel ports to lp, serial ports to dialout.
std::string GroupHint(const std::string& path);

}  // namespace gds
