// SPDX-License-Identifier: GPL-3.0-or-later
// The cable layer: every backend behind the cable interface of the isp
// layer, in lines (the simulated cable and chip, Linux ppdev, the FTDI bit-bang
// cable, the serial cable on modem lines, the GPIO cable, none), the
// wire-trace recorder that wraps any of them, and here the table that
// collects the backends' rows (cable_type.h), which the configuration, the
// help, the settings and the listing walk. Includes only the isp, core and
// os layers.
//
// The settings are GDS_ variables read once at start-up: GDS_CABLE, a name
// from the table (auto by default; in the browser build sim), the settings
// of each row (the simulated chip's, the parallel port's places, the FTDI
// adapter, the serial port, the GPIO chip), GDS_PINS for a cable with pins
// and GDS_TRACE. The auto rule takes the first parallel port whose presence
// loop answers, else the simulated cable: a USB adapter or a serial port is
// never taken without being asked for. An empty variable counts as unset,
// except a parallel port's place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cable/cable_type.h"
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

struct CableChoice {
  // A blank choice is the simulated cable; ParseCableEnvironment makes an
  // unset GDS_CABLE the table's first row.
  CableKind kind = CableKind::Sim;
  int sim_chip = kDefaultDeviceType;  // a size of the device table; 0: the cable has no chip
  bool sim_chip_named = false;        // GDS_SIM_CHIP given: the chip's size is fixed
  bool sim_fast = false;              // GDS_SIM_FAST=1
  // A bench's simulated sockets (gdsprog gang, sim:DIR; sim_socket.h): how
  // long the operator leaves a chip in once the station is done with it,
  // and an empty socket empty before the next goes in.
  uint32_t socket_take_out_ms = 1000;
  uint32_t socket_put_in_ms = 1000;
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

// Every cable, the default first: the rows each backend declares.
std::span<const CableType> CableTypes();
const CableType& CableTypeOf(CableKind kind);

// The auto rule's row; the others are declared beside their backends.
extern const CableType kAutoCable;

// The help's line of a cable: its summary and the settings it reads,
// "a cable on a parallel port, through Linux's ppdev (GDS_PARPORT0..2)".
std::string CableHelpLine(const CableType& type);

// A GDS_ variable of the cables with its line of the help, in the order of
// the help: GDS_CABLE, each row's settings in the table's order, GDS_PINS
// and GDS_TRACE.
struct CableSettingLine {
  std::string variable;
  std::string help;
};
std::vector<CableSettingLine> CableSettingLines();

// What --port names for the cables that take one, from their rows: "the
// device of the cable chosen: parallel port, FTDI adapter, ...".
std::string PortHelp();
// "ppdev, ftdi, serial and gpio": the cables that take a port.
std::string PortCableNames();
// The devices the listing looks for: "parallel port, FTDI adapter, serial
// port or GPIO chip".
std::string ListedDevices();

// The cable's pin map: the one chosen, else its row's default; a cable
// without pins has an empty one.
PinMap PinsOf(const CableChoice& choice);

// getenv, or a table in tests: the value of a variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Fills `choice` afresh from the environment, every row's settings
// included; a bad value (a pin map that is refused among them) is not ok,
// with its line.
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
