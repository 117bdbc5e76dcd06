// SPDX-License-Identifier: GPL-3.0-or-later
// The cables this computer can reach, for a listing such as the command-line
// tool's: each row of the cable table that lists devices adds its own
// (parallel ports, FTDI adapters with their serial numbers, serial ports,
// GPIO chips). Looking never changes a line: USB adapters are listed from
// their USB descriptors, the others from their device nodes.
#pragma once

#include <string>
#include <vector>

#include "cable/cables.h"

namespace gds {

struct SeenCable {
  CableKind kind = CableKind::None;
  std::string device;   // what the row's port setting takes (GDS_PARPORT0, GDS_FTDI, ...)
  std::string details;  // e.g. "FT232R USB UART, 0403:6001 at USB 1/4"
};

// Where device nodes and the kernel's device tree are: the real folders, or
// a tree a test made.
struct DeviceFolders {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

// In the order of the cable table, each kind sorted by its device's number.
std::vector<SeenCable> ListCables(const CableSeams& seams = {}, const DeviceFolders& folders = {});

// For the rows' listings: the nodes of `folder` named `prefix` and a
// number ("ttyUSB2"), sorted by the number.
std::vector<std::string> NumberedNodes(const std::string& folder, const std::string& prefix);

}  // namespace gds
