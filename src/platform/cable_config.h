// Which cable the program talks to, chosen by environment variables:
//   GDS_CABLE     sim (default): a simulated cable and chip at 0x378
//                 ppdev: the parallel ports through /dev/parport0..2
//                 none: no cable on any port
//   GDS_SIM_CHIP  22 (default), 18, 14, or none for a cable without a chip
//   GDS_SIM_FILE  where the simulated chip keeps its cells between runs
//   GDS_PARPORT0..2  the ppdev device for 0x378, 0x278, 0x3BC (empty: none)
//   GDS_TRACE     FILE.vcd: record every port access as a wire trace
// An empty variable counts as unset, except GDS_PARPORTn.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/port_io.h"
#include "platform/ppdev_port.h"

namespace gds {

enum class CableKind : uint8_t { Sim, Ppdev, None };

struct CableChoice {
  CableKind kind = CableKind::Sim;
  int sim_chip = 22;     // 22, 18, 14; 0: the cable has no chip
  std::string sim_file;  // empty: the simulated chip forgets its cells at exit
  // One device per base. The defaults for 0x278 and 0x3BC are optional:
  // most machines have one port or none.
  std::array<PpdevDevice, 3> parports{
      PpdevDevice{"/dev/parport0", false}, PpdevDevice{"/dev/parport1", true}, PpdevDevice{"/dev/parport2", true}};
  std::string trace_path;  // empty: no wire trace
};

// getenv, or a table in tests: the value of a variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Fills `choice` from the environment. On a bad value returns false with
// one line for the user in `error`.
bool ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice, std::string& error);

// Builds the chosen backend, wrapped in the wire-trace recorder when asked.
// `warn` gets the lines about ports that cannot be used (and a trace file
// that cannot be written); the program goes on without them.
std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, CableWarning warn);

}  // namespace gds
