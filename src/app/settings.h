// The program's settings beyond the command line: the GDS_ environment
// variables, read here once at start-up (the only place the program reads
// its environment) and passed down to the cable and the window.
#pragma once

#include <string>

#include "cable/cables.h"

namespace gds {

struct Settings {
  CableChoice cable;  // GDS_CABLE, GDS_SIM_CHIP, GDS_SIM_FILE, GDS_PARPORT0..2, GDS_TRACE
  std::string scale;  // GDS_SCALE, checked by the window that uses it
};

// Fills `settings` afresh; a bad value is not ok, with one line saying why.
// GDS_SIM_FILE and GDS_TRACE that name something other than a regular file
// (a FIFO, a device, a folder) are bad values, but for a trace sent to
// /dev/null, /dev/zero or /dev/full; a missing file is not.
Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings);

// The process's own environment.
EnvironmentLookup ProcessEnvironment();

}  // namespace gds
