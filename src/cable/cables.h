// SPDX-License-Identifier: GPL-3.0-or-later
// The cable layer: every backend behind the cable interface of the isp
// layer, in lines (the simulated cable and chip, Linux ppdev, the FTDI bit-bang
// cable, the serial cable on modem lines, the GPIO cable, none), the
// wire-trace recorder that wraps any of them, and here the one table of
// backends that the configuration, the listing, the help and the README
// walk. Includes only the isp, core and os layers.
//
// The settings, from environment variables read once at start-up:
//   GDS_CABLE     a name from the table: auto (default), sim, ppdev, ftdi,
//                 serial, gpio, none; in the browser build sim (default),
//                 serial (the page's Web Serial adapter), none. auto takes
//                 the first parallel port whose presence loop answers, else
//                 the simulated cable: a USB adapter or a serial port is
//                 never taken without being asked for
//   GDS_SIM_CHIP  22, 18, 14, or none for a cable without a chip; unset, an
//                 erased chip takes the size of the first command that names
//                 one, else the size its file records, else 22
//   GDS_SIM_FILE  where the simulated chip keeps its cells between runs
//   GDS_SIM_FAST  1: the simulated cable keeps wire time on a clock of its
//                 own instead of sleeping (0, the default: it sleeps)
//   GDS_PARPORT0..2  the ppdev device of each of the parallel port's three
//                 places (ppdev_port.h; empty: none)
//   GDS_FTDI      which FTDI adapter: serial number, VID:PID or BUS/DEVICE,
//                 with @A..@D for a channel of an FT2232 or FT4232
//   GDS_SERIAL    the serial port, /dev/ttyUSB0 by default
//   GDS_GPIOCHIP  the GPIO chip, /dev/gpiochip0 by default
//   GDS_PINS      the pin map of the ftdi, serial or gpio cable (pin_map.h);
//                 the lines it names replace the cable's default ones
//   GDS_TRACE     FILE.vcd: record every line set and read as a wire trace
// An empty variable counts as unset, except GDS_PARPORTn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <optional>

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "cable/pin_map.h"
#include "cable/ppdev_port.h"
#include "cable/warning.h"
#include "core/device.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

enum class CableKind : uint8_t { Auto, Sim, Ppdev, Ftdi, Serial, Gpio, None, WebSerial };

struct CableChoice {
  // A blank choice is the simulated cable; ParseCableEnvironment makes an
  // unset GDS_CABLE the table's first row.
  CableKind kind = CableKind::Sim;
  int sim_chip = kDefaultDeviceType;  // a size of the device table; 0: the cable has no chip
  bool sim_chip_named = false;        // GDS_SIM_CHIP given: the chip's size is fixed
  bool sim_fast = false;              // GDS_SIM_FAST=1
  std::string sim_file;  // empty: the simulated chip forgets its cells at exit
  // One device per place of the parallel port. The defaults for the second
  // and third are optional: most machines have one port or none.
  std::array<PpdevDevice, 3> parports{
      PpdevDevice{"/dev/parport0", false}, PpdevDevice{"/dev/parport1", true}, PpdevDevice{"/dev/parport2", true}};
  FtdiSelector ftdi;
  std::string serial_port = "/dev/ttyUSB0";
  std::string gpio_chip = "/dev/gpiochip0";
  std::optional<PinMap> pins;  // empty: the cable's default map
  std::string trace_path;      // empty: no wire trace
  // Where a backup of the chip's file goes when it is written in place and
  // its folder takes no new file (the settings' state folder).
  std::string state_folder;
};

// The library and system calls of the backends, replaceable in tests and
// benchmarks. Empty: the real ones.
struct CableSeams {
  Ioctl ppdev;
  std::function<std::unique_ptr<FtdiBus>()> ftdi;
  std::function<Result<std::unique_ptr<ModemLines>>(const std::string& path)> serial;
  std::function<std::unique_ptr<GpioChip>()> gpio;
};

// One row of the cable table.
struct CableType {
  CableKind kind;
  const char* name;         // the value of GDS_CABLE
  const char* description;  // one line for the help
  PinSet (*pins)();         // the cable's pins and default map; null: no pin map
  // Builds the backend. `warn` gets the lines about devices or files that
  // cannot be used; the program goes on without them.
  std::unique_ptr<Cable> (*make)(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                  const CableSeams& seams);
};

// Every cable, the default first.
std::span<const CableType> CableTypes();
const CableType& CableTypeOf(CableKind kind);

// getenv, or a table in tests: the value of a variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Fills `choice` afresh from the environment; a bad value (a pin map that
// is refused among them) is not ok, with its line in `error`.
Status ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice);

// Builds the chosen backend, wrapped in the wire-trace recorder when asked.
// A trace file that cannot be written is one more line for `warn`.
std::unique_ptr<Cable> MakeCable(const CableChoice& choice, Timebase& time, const CableWarning& warn);
// The same on the library and system calls of `seams`.
std::unique_ptr<Cable> MakeCableOn(const CableSeams& seams, const CableChoice& choice, Timebase& time,
                                    const CableWarning& warn);

// The table's name of the cable MakeCable made for `choice`: the chosen
// row's, and for auto the one the rule took ("ppdev" or "sim").
const char* CableNameMade(const CableChoice& choice, const Cable& made);

// The auto rule: the first of the choice's parallel ports (each optional
// here) whose presence loop answers, else the simulated cable.
std::unique_ptr<Cable> MakeAutoCable(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                      const CableSeams& seams);

}  // namespace gds
