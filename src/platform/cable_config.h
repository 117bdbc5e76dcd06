// Which cable the program talks to, chosen by environment variables:
//   GDS_CABLE     auto (default): the first parallel port whose presence
//                 loop answers, else the simulated cable; a USB adapter or
//                 a serial port is never taken without being asked for
//                 sim: a simulated cable and chip at 0x378
//                 ppdev: the parallel ports through /dev/parport0..2
//                 ftdi: an FTDI USB adapter in synchronous bit-bang mode
//                 serial: the modem-control lines of a serial port
//                 gpio: the lines of a Linux GPIO chip
//                 none: no cable on any port
//   GDS_SIM_CHIP  22 (default), 18, 14, or none for a cable without a chip
//   GDS_SIM_FILE  where the simulated chip keeps its cells between runs
//   GDS_PARPORT0..2  the ppdev device for 0x378, 0x278, 0x3BC (empty: none)
//   GDS_FTDI      which FTDI adapter: serial number, VID:PID or BUS/DEVICE,
//                 with @A..@D for a channel of an FT2232 or FT4232
//   GDS_SERIAL    the serial port, /dev/ttyUSB0 by default
//   GDS_GPIOCHIP  the GPIO chip, /dev/gpiochip0 by default
//   GDS_PINS      the pin map of the ftdi, serial or gpio cable (pin_map.h);
//                 the lines it names replace the backend's default ones
//   GDS_TRACE     FILE.vcd: record every port access as a wire trace
// An empty variable counts as unset, except GDS_PARPORTn.
//
// The backends are the rows of one table, walked by the configuration, the
// cable listing and the error messages alike.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ftdi_port.h"
#include "platform/gpio_port.h"
#include "platform/modem_lines.h"
#include "platform/pin_map.h"
#include "platform/platform.h"
#include "platform/port_io.h"
#include "platform/ppdev_port.h"

namespace gds {

enum class CableKind : uint8_t { Auto, Sim, Ppdev, Ftdi, Serial, Gpio, None };

struct CableChoice {
  // A blank choice is the simulated cable; ParseCableEnvironment makes an
  // unset GDS_CABLE auto.
  CableKind kind = CableKind::Sim;
  int sim_chip = 22;     // 22, 18, 14; 0: the cable has no chip
  std::string sim_file;  // empty: the simulated chip forgets its cells at exit
  // One device per base. The defaults for 0x278 and 0x3BC are optional:
  // most machines have one port or none.
  std::array<PpdevDevice, 3> parports{
      PpdevDevice{"/dev/parport0", false}, PpdevDevice{"/dev/parport1", true}, PpdevDevice{"/dev/parport2", true}};
  FtdiSelector ftdi;
  std::string serial_port = "/dev/ttyUSB0";
  std::string gpio_chip = "/dev/gpiochip0";
  std::optional<PinMap> pins;  // empty: the backend's default map
  std::string trace_path;      // empty: no wire trace
};

// The library and system calls of the backends, replaceable in tests and
// benchmarks. Empty: the real ones.
struct CableSeams {
  PpdevIoctl ppdev;
  std::function<std::unique_ptr<FtdiBus>()> ftdi;
  std::function<std::unique_ptr<ModemLines>(const std::string& path, CableResult& result)> serial;
  std::function<std::unique_ptr<GpioChip>()> gpio;
};

using CableFactory = std::unique_ptr<PortIo> (*)(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                                 const CableSeams& seams);

struct CableRow {
  CableKind kind;
  const char* name;         // GDS_CABLE's value
  const char* description;  // one line, for people
  PinSet (*pins)();         // its pins, or null for a cable without a pin map
  CableFactory make;
};

// Every cable, in the order GDS_CABLE's message and the listings name them.
std::span<const CableRow> CableTable();
const CableRow& CableRowOf(CableKind kind);

// getenv, or a table in tests: the value of a variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Fills `choice` from the environment. On a bad value (a pin map that is
// refused among them) returns false with one line for the user in `error`.
bool ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice, std::string& error);

// Builds the chosen backend, wrapped in the wire-trace recorder when asked.
// `warn` gets the lines about ports that cannot be used (and a trace file
// that cannot be written); the program goes on without them.
std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, CableWarning warn,
                                  const CableSeams& seams = {});

// The auto rule: the first of `parports` (each optional here) whose
// presence loop answers, else the simulated cable of `choice`.
std::unique_ptr<PortIo> MakeAutoCable(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                      const CableSeams& seams);

}  // namespace gds
