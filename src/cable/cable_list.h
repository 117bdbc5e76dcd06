// SPDX-License-Identifier: GPL-3.0-or-later
// The cables this computer can reach, for a listing such as the command-line
// tool's: parallel ports, FTDI adapters with their serial numbers, serial
// ports and GPIO chips. Looking never changes a line: USB adapters are
// listed from their USB descriptors, the others from their device nodes.
#pragma once

#include <string>
#include <vector>

#include "cable/cables.h"

namespace gds {

struct SeenCable {
  CableKind kind = CableKind::None;
  std::string device;   // what GDS_PARPORT0, GDS_FTDI, GDS_SERIAL or GDS_GPIOCHIP takes
  std::string details;  // e.g. "FT232R USB UART, 0403:6001 at USB 1/4"
};

// Where device nodes and the kernel's device tree are: the real folders, or
// a tree a test made.
struct DeviceFolders {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

// In the order of the cable table, each kind sorted by its device's number.
// A USB serial port's line ends with its adapter's serial number.
std::vector<SeenCable> ListCables(const CableSeams& seams = {}, const DeviceFolders& folders = {});


}  // namespace gds
