// The cable layer: every backend behind the register interface of the isp
// layer (the simulated cable and chip, Linux ppdev, none), the wire-trace
// recorder that wraps any of them, and here the one table of backends that
// the configuration, the help and the README walk. Includes only the isp,
// core and os layers.
//
// The settings, from environment variables read once at start-up:
//   GDS_CABLE     a name from the table: sim (default), ppdev, none; in the
//                 browser build sim, serial (the page's Web Serial adapter),
//                 none
//   GDS_SIM_CHIP  22 (default), 18, 14, or none for a cable without a chip
//   GDS_SIM_FILE  where the simulated chip keeps its cells between runs
//   GDS_PARPORT0..2  the ppdev device for 0x378, 0x278, 0x3BC (empty: none)
//   GDS_TRACE     FILE.vcd: record every port access as a wire trace
// An empty variable counts as unset, except GDS_PARPORTn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "cable/ppdev_port.h"
#include "cable/warning.h"
#include "isp/port_io.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

enum class CableKind : uint8_t { Sim, Ppdev, None, WebSerial };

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

// One row of the cable table.
struct CableType {
  CableKind kind;
  const char* name;         // the value of GDS_CABLE
  const char* description;  // one line for the help
  // Builds the backend. `warn` gets the lines about devices or files that
  // cannot be used; the program goes on without them.
  std::unique_ptr<PortIo> (*make)(const CableChoice& choice, Timebase& time, const CableWarning& warn);
};

// Every cable, the default first.
std::span<const CableType> CableTypes();
const CableType& CableTypeOf(CableKind kind);

// getenv, or a table in tests: the value of a variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Fills `choice` afresh from the environment; a bad value is not ok, with
// its line in `error`.
Status ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice);

// Builds the chosen backend, wrapped in the wire-trace recorder when asked.
// A trace file that cannot be written is one more line for `warn`.
std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, const CableWarning& warn);

}  // namespace gds
