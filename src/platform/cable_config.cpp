/*
 * Turns environment variables into a CableChoice and builds the port backend that the choice
 * names. ParseCableEnvironment fills the choice first; MakeCable then finds the row for its kind
 * in kCables and calls that row's factory, which may swap library calls for the caller's seams.
 * Parsing, the error text and construction all read the same table, so a backend is described in
 * one place. A bad value stops the parse with an error, while trouble reported during construction
 * goes to the warning callback and a port is still returned.
 */
#include "platform/cable_config.h"

#include "isp/link.h"
#include "platform/no_cable_port.h"
#include "platform/serial_port.h"
#include "platform/sim_cable.h"
#include "platform/tty_modem_lines.h"
#include "platform/vcd_trace.h"

namespace gds {

namespace {

// The value of `name`, or null when it is unset or empty.
const char* Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Got(const std::string& value) { return " (got \"" + value + "\")"; }

// A map the user gave wins outright over the backend's defaults. A row without a pin function
// yields a blank PinMap.
PinMap PinsOf(const CableChoice& choice) {
  if (choice.pins) return *choice.pins;
  const CableRow& row = CableRowOf(choice.kind);
  return row.pins != nullptr ? row.pins().defaults : PinMap{};
}

std::unique_ptr<PortIo> MakeSim(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                const CableSeams&) {
  return std::make_unique<SimCable>(time, choice.sim_chip, choice.sim_file, warn);
}

std::unique_ptr<PortIo> MakePpdev(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                  const CableSeams& seams) {
  return std::make_unique<PpdevPort>(choice.parports, warn, seams.ppdev);
}

std::unique_ptr<PortIo> MakeNone(const CableChoice&, Timebase&, const CableWarning&, const CableSeams&) {
  return std::make_unique<NoCablePort>();
}

std::unique_ptr<PortIo> MakeFtdi(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                 const CableSeams& seams) {
  return std::make_unique<FtdiPort>(seams.ftdi ? seams.ftdi() : MakeLibFtdiBus(), choice.ftdi, PinsOf(choice), time,
                                    warn);
}

// The opener fills `opened`, so it has to run before the check. A failed open only warns: the port
// is built anyway, with whatever lines came back.
std::unique_ptr<PortIo> MakeSerial(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                   const CableSeams& seams) {
  CableResult opened;
  std::unique_ptr<ModemLines> lines = seams.serial ? seams.serial(choice.serial_port, opened)
                                                   : OpenTtyModemLines(choice.serial_port, opened);
  if (!opened.ok() && warn) warn(opened.error);
  return std::make_unique<SerialPort>(std::move(lines), choice.serial_port, PinsOf(choice), warn);
}

std::unique_ptr<PortIo> MakeGpio(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                 const CableSeams& seams) {
  return std::make_unique<GpioPort>(seams.gpio ? seams.gpio() : MakeLibGpiodChip(), choice.gpio_chip,
                                    PinsOf(choice), warn);
}

// The order matters twice: it is the order of names in error messages, and the first row is what
// CableRowOf falls back to. A factory of null would crash MakeCable, but a null pin function is
// allowed and marks a cable that ignores GDS_PINS.
constexpr CableRow kCables[] = {
    {CableKind::Auto, "auto",
     "the first parallel port whose presence loop answers, else the simulated cable (the default)", nullptr,
     MakeAutoCable},
    {CableKind::Sim, "sim", "a simulated cable and chip", nullptr, MakeSim},
    {CableKind::Ppdev, "ppdev", "the parallel ports, through Linux's /dev/parport0..2", nullptr, MakePpdev},
    {CableKind::Ftdi, "ftdi", "an FTDI USB adapter in synchronous bit-bang mode (GDS_FTDI, GDS_PINS)", FtdiPins,
     MakeFtdi},
    {CableKind::Serial, "serial", "the modem-control lines of a serial port (GDS_SERIAL, GDS_PINS)", SerialPins,
     MakeSerial},
    {CableKind::Gpio, "gpio", "the lines of a Linux GPIO chip (GDS_GPIOCHIP, GDS_PINS)", GpioPins, MakeGpio},
    {CableKind::None, "none", "no cable on any port", nullptr, MakeNone},
};

// Joins the names as a sentence would: with the seven rows here, "auto, sim, ppdev, ftdi, serial,
// gpio or none".
std::string CableNames() {
  std::string names;
  const std::span<const CableRow> table = CableTable();
  for (size_t i = 0; i < table.size(); ++i) {
    names += i == 0 ? "" : i + 1 == table.size() ? " or " : ", ";
    names += table[i].name;
  }
  return names;
}

}  // namespace

// The table has static storage, so the span and references to its rows stay valid for the whole
// run.
std::span<const CableRow> CableTable() { return kCables; }

const CableRow& CableRowOf(CableKind kind) {
  for (const CableRow& row : kCables) {
    if (row.kind == kind) return row;
  }
  return kCables[0];
}

// Starts from a fresh choice, so nothing from an earlier parse survives. After a false return,
// `choice` may be partly filled.
bool ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice, std::string& error) {
  choice = CableChoice{};
  choice.kind = CableKind::Auto;
  if (const char* cable = Value(lookup, "GDS_CABLE")) {
    // As a std::string, the comparison below is by text and not by pointer.
    const std::string value = cable;
    const CableRow* chosen = nullptr;
    for (const CableRow& row : CableTable()) {
      if (value == row.name) chosen = &row;
    }
    if (chosen == nullptr) {
      error = "GDS_CABLE must be " + CableNames() + Got(value);
      return false;
    }
    choice.kind = chosen->kind;
  }
  // Checked whatever the cable, so that a typo never goes unnoticed.
  if (const char* chip = Value(lookup, "GDS_SIM_CHIP")) {
    const std::string value = chip;
    if (value == "22" || value == "18" || value == "14") {
      // std::stoi cannot throw here, since only the three listed numbers get this far.
      choice.sim_chip = std::stoi(value);
    } else if (value == "none") {
      choice.sim_chip = 0;
    } else {
      error = "GDS_SIM_CHIP must be 22, 18, 14 or none" + Got(value);
      return false;
    }
  }
  if (const char* ftdi = Value(lookup, "GDS_FTDI")) {
    if (const CableResult parsed = ParseFtdiSelector(ftdi, choice.ftdi); !parsed.ok()) {
      error = parsed.error;
      return false;
    }
  }
  // A pin map means something only to the cable it is for.
  const CableRow& row = CableRowOf(choice.kind);
  // With GDS_CABLE=sim, for example, GDS_PINS is skipped without being parsed, so even a malformed
  // map raises no error.
  if (const char* pins = Value(lookup, "GDS_PINS"); pins != nullptr && row.pins != nullptr) {
    PinMap map;
    if (const CableResult parsed = ParsePinMap(pins, row.pins(), map); !parsed.ok()) {
      error = parsed.error;
      return false;
    }
    choice.pins = map;
  }
  // These four are taken as they stand; no path is checked at this stage.
  if (const char* serial = Value(lookup, "GDS_SERIAL")) choice.serial_port = serial;
  if (const char* gpio = Value(lookup, "GDS_GPIOCHIP")) choice.gpio_chip = gpio;
  if (const char* file = Value(lookup, "GDS_SIM_FILE")) choice.sim_file = file;
  if (const char* trace = Value(lookup, "GDS_TRACE")) choice.trace_path = trace;
  constexpr const char* kParportVariables[3] = {"GDS_PARPORT0", "GDS_PARPORT1", "GDS_PARPORT2"};
  for (size_t i = 0; i < choice.parports.size(); ++i) {
    // Set, even to nothing, it is the user's word: empty takes the base away.
    if (const char* path = lookup(kParportVariables[i])) choice.parports[i] = PpdevDevice{path, false};
  }
  return true;
}

std::unique_ptr<PortIo> MakeAutoCable(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                      const CableSeams& seams) {
  // Unasked, a port that is not there is no fault.
  std::array<PpdevDevice, 3> parports = choice.parports;
  for (PpdevDevice& device : parports) device.optional = true;
  auto ppdev = std::make_unique<PpdevPort>(parports, warn, seams.ppdev);
  // The link only borrows the port, which stays owned here until the probe has decided.
  IspLink link{ppdev.get(), &time, 0};
  if (ProbeCable(link)) return ppdev;
  return MakeSim(choice, time, warn, seams);
}

std::unique_ptr<PortIo> MakeCable(const CableChoice& choice, Timebase& time, CableWarning warn,
                                  const CableSeams& seams) {
  // `warn` is lent to the factory rather than moved, because the trace step below may still need
  // it.
  std::unique_ptr<PortIo> cable = CableRowOf(choice.kind).make(choice, time, warn, seams);
  if (choice.trace_path.empty()) return cable;
  std::string error;
  // The recorder takes ownership of the backend, and its result replaces `cable` before the error
  // is looked at, so the caller gets a port even when tracing failed.
  cable = WithWireTrace(std::move(cable), time, choice.trace_path, error);
  if (!error.empty() && warn) warn(error);
  return cable;
}

}  // namespace gds
