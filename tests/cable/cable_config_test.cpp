// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the cables without a parallel port from the environment, the
// auto rule, and the wire trace, which must read the same whatever cable
// the lines went through.
#include "cable/cables.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <linux/ppdev.h>  // the request codes the stand-in for the kernel answers

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cable/modem_cable.h"
#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "cable/tty_modem_lines.h"
#include "cable/vcd_trace.h"
#include "cable_test_support.h"
#include "support/chip_scripts.h"
#include "support/fake_cables.h"

namespace gds::test {
namespace {

using Environment = std::map<std::string, std::string>;

// Runs the parser against a map in place of the process environment. A name missing from the map
// reads as null, as getenv would give it, so each test states exactly the variables it depends on.
// The caller's choice is passed through without a reset, so reusing one also shows what the parser
// does with values left by an earlier call.
bool Parse(const Environment& environment, CableChoice& choice, std::string& error) {
  const Status parsed = ParseCableEnvironment(
      [&environment](const char* name) -> const char* {
        auto it = environment.find(name);
        // The pointer leads into the string held by the map, so the caller's map has to outlive
        // the parse; nothing changes the map meanwhile.
        return it == environment.end() ? nullptr : it->second.c_str();
      },
      choice);
  error = parsed.error();
  return parsed.ok();
}

// One CableChoice goes through all five parses on purpose: a value from one parse that leaked into
// the next would fail the later checks.
TEST(CableEnvironment, TheNewCablesAndTheirSettings) {
  CableChoice choice;
  std::string error;
  ASSERT_TRUE(Parse({{"GDS_CABLE", "ftdi"}, {"GDS_FTDI", "A50285BI@B"}, {"GDS_PINS", "data=~D7"}}, choice, error))
      << error;
  EXPECT_EQ(choice.kind, CableKind::Ftdi);
  EXPECT_EQ(choice.ftdi.serial, "A50285BI");
  // Channels count from 0, so @B is 1.
  EXPECT_EQ(choice.ftdi.channel, 1);
  ASSERT_TRUE(choice.pins.has_value());
  // GDS_PINS names only data here. The other five signals are filled in from the backend's
  // defaults, and the ~ is kept when the map is written out again.
  EXPECT_EQ(FormatPinMap(*choice.pins, FtdiPins()), "data=~D7,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5");

  ASSERT_TRUE(Parse({{"GDS_CABLE", "serial"}, {"GDS_SERIAL", "/dev/ttyACM3"}}, choice, error));
  EXPECT_EQ(choice.kind, CableKind::Serial);
  EXPECT_EQ(choice.serial_port, "/dev/ttyACM3");
  // The ftdi parse before this one left a map in the same choice, so this also checks that it was
  // dropped.
  EXPECT_FALSE(choice.pins.has_value()) << "the backend's default map";

  ASSERT_TRUE(Parse({{"GDS_CABLE", "gpio"}, {"GDS_GPIOCHIP", "/dev/gpiochip4"}, {"GDS_PINS", "reply=~5"}}, choice,
                    error));
  EXPECT_EQ(choice.gpio_chip, "/dev/gpiochip4");
  EXPECT_EQ(FormatPinMap(*choice.pins, GpioPins()), "data=17,clock=27,mode=22,sense_out=23,sense_in=24,reply=~5");

  // A pin map means nothing to a cable without pins.
  ASSERT_TRUE(Parse({{"GDS_CABLE", "sim"}, {"GDS_PINS", "data=D0"}}, choice, error));
  // The gpio parse just above had set a map, so an empty one here means that the parser cleared
  // it.
  EXPECT_FALSE(choice.pins.has_value());
  // With nothing set, both paths must return to their defaults, although earlier parses had put
  // /dev/ttyACM3 and /dev/gpiochip4 there.
  ASSERT_TRUE(Parse({}, choice, error));
  EXPECT_EQ(choice.serial_port, "/dev/ttyUSB0");
  EXPECT_EQ(choice.gpio_chip, "/dev/gpiochip0");
}

// The whole line is compared, so a change to the wording or to a backend's list of pins has to be
// made here too. The second row gives data=D1 alone: the clash is with the default clock=D1, which
// shows that duplicates are looked for after the defaults are merged in. The last row names no
// cable, yet its GDS_FTDI is still checked.
TEST(CableEnvironment, RefusedSettingsGiveTheirLine) {
  const struct {
    Environment environment;
    const char* error;
  } cases[] = {
      // The map is checked against the pins of the cable it is for.
      {{{"GDS_CABLE", "serial"}, {"GDS_PINS", "data=D0"}},
       "GDS_PINS: serial has no pin \"D0\" (for data); its pins: DTR RTS TXD CTS DSR DCD CD RI"},
      {{{"GDS_CABLE", "ftdi"}, {"GDS_PINS", "data=D1"}}, "GDS_PINS: D1 is given to both data and clock"},
      {{{"GDS_CABLE", "gpio"}, {"GDS_PINS", "reply=DTR"}},
       "GDS_PINS: gpio has no pin \"DTR\" (for reply); its pins: line offsets 0..1023"},
      {{{"GDS_FTDI", "0403:zz"}},
       "GDS_FTDI must be a serial number, VID:PID or BUS/DEVICE, with @A..@D for a channel (got \"0403:zz\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    CableChoice choice;
    std::string error;
    EXPECT_FALSE(Parse(c.environment, choice, error));
    EXPECT_EQ(error, c.error);
  }
}

// Every fact of a cable is in its row: a port stands for a setting the row
// reads, and each variable belongs to one row alone, so that the parser,
// the help and --port never disagree about which cable reads what.
TEST(CableTable, EachRowOwnsItsSettingsAndPort) {
  std::map<std::string, int> names;
  std::map<std::string, std::string> owner;
  for (const CableType& row : CableTypes()) {
    SCOPED_TRACE(row.name);
    ++names[row.name];
    EXPECT_EQ(&CableTypeOf(row.kind), &row);
    EXPECT_NE(row.make, nullptr);
    std::set<std::string> reads;
    for (const CableSetting& setting : row.settings) {
      EXPECT_TRUE(std::string(setting.variable).starts_with("GDS_")) << setting.variable;
      EXPECT_NE(std::string(setting.help), "");
      EXPECT_NE(setting.read, nullptr);
      EXPECT_TRUE(owner.emplace(setting.variable, row.name).second)
          << setting.variable << " is read by " << owner[setting.variable] << " too";
      reads.insert(setting.variable);
    }
    if (row.port.variable != nullptr) {
      EXPECT_EQ(reads.count(row.port.variable), 1u) << "--port stands for a setting of its own";
      for (const char* emptied : row.port.emptied) {
        EXPECT_EQ(reads.count(emptied), 1u) << emptied;
      }
    }
    // The listing names the device as --port takes it.
    if (row.list != nullptr) {
      EXPECT_NE(row.port.variable, nullptr);
    }
  }
  EXPECT_EQ(names.size(), CableTypes().size());
  for (const char* name : {"auto", "sim", "ppdev", "ftdi", "serial", "gpio", "none"}) EXPECT_EQ(names[name], 1) << name;
}

// The texts made from the rows read as the help has always said them.
TEST(CableTable, TextsMadeFromTheRows) {
  const struct {
    std::string made;
    const char* reads;
  } cases[] = {
      // A run of numbered settings is shortened; GDS_PINS follows the pins.
      {CableHelpLine(kPpdevCable), "a cable on a parallel port, through Linux's ppdev (GDS_PARPORT0..2)"},
      {CableHelpLine(kFtdiCable), "a cable on an FTDI USB adapter in synchronous bit-bang mode (GDS_FTDI, GDS_PINS)"},
      {CableHelpLine(kSimCable),
       "a simulated cable with a simulated chip (GDS_SIM_CHIP, GDS_SIM_FILE, GDS_SIM_FAST, GDS_SIM_TAKE_OUT_MS, "
       "GDS_SIM_PUT_IN_MS)"},
      {CableHelpLine(kAutoCable),
       "the first parallel port whose cable answers its presence loop, else the simulated cable"},
      {PortHelp(), "the device of the cable chosen: parallel port, FTDI adapter, serial port or GPIO chip"},
      {PortCableNames(), "ppdev, ftdi, serial and gpio"},
      {ListedDevices(), "parallel port, FTDI adapter, serial port or GPIO chip"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.reads);

  std::vector<std::string> variables;
  std::map<std::string, std::string> help;
  for (const CableSettingLine& line : CableSettingLines()) {
    variables.push_back(line.variable);
    help[line.variable] = line.help;
  }
  EXPECT_EQ(variables, (std::vector<std::string>{"GDS_CABLE", "GDS_SIM_CHIP", "GDS_SIM_FILE", "GDS_SIM_FAST",
                                                 "GDS_SIM_TAKE_OUT_MS", "GDS_SIM_PUT_IN_MS", "GDS_PARPORT0", "GDS_PARPORT1", "GDS_PARPORT2", "GDS_FTDI",
                                                 "GDS_SERIAL", "GDS_GPIOCHIP", "GDS_PINS", "GDS_TRACE"}));
  EXPECT_EQ(help["GDS_CABLE"], "the cable: auto (default), sim, ppdev, ftdi, serial, gpio or none");
  EXPECT_EQ(help["GDS_PINS"], "the pin map of the ftdi, serial or gpio cable");
}

// --- the auto rule

// A parallel port as ppdev gives it, with or without the cable's loop
// from data bit 6 to status bit 5.
struct KernelParport {
  bool loop = false;
  uint8_t data = 0;
  int Call(unsigned long request, void* argument) {
    if (request == PPEXCL || request == PPCLAIM || request == PPRELEASE || request == PPDATADIR) return 0;
    uint8_t& byte = *static_cast<uint8_t*>(argument);
    if (request == PPWDATA) data = byte;
    if (request == PPRDATA) byte = data;
    if (request == PPRSTATUS) byte = loop && (data & 0x40) != 0 ? 0x20 : 0;
    return 0;
  }
};

// /dev/null serves as a node that can be opened, while the port's requests are answered through
// the seam. The first case names a node that does not exist.
TEST(AutoCable, AParallelPortWhoseLoopAnswersElseTheSimulatedOne) {
  TempDir dir;
  const struct {
    const char* name;
    std::string parport0;
    bool loop;
    const char* description;
  } cases[] = {
      {"no parallel port", (dir / "parport0"), false, "Cable: simulated ispGDS22"},
      {"a port without the cable", "/dev/null", false, "Cable: simulated ispGDS22"},
      {"a port with the cable", "/dev/null", true, "Cable: /dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CableChoice choice;
    choice.kind = CableKind::Auto;
    // parport1 and parport2 are never created in the temporary directory, so the first entry alone
    // decides the outcome.
    choice.parports = {PpdevDevice{c.parport0, false}, PpdevDevice{(dir / "parport1"), true},
                       PpdevDevice{(dir / "parport2"), true}};
    auto kernel = std::make_shared<KernelParport>();
    kernel->loop = c.loop;
    // Either of the two seams below sets this flag when called. Neither supplies a device, so the
    // test needs no adapter.
    bool usb_asked = false;
    CableSeams seams;
    seams.ppdev = [kernel](int, unsigned long request, void* argument) { return kernel->Call(request, argument); };
    seams.ftdi = [&usb_asked]() -> std::unique_ptr<FtdiBus> {
      usb_asked = true;
      return nullptr;
    };
    seams.serial = [&usb_asked](const std::string&) -> Result<std::unique_ptr<ModemLines>> {
      usb_asked = true;
      return std::unique_ptr<ModemLines>();
    };
    VirtualClock clock;
    Warnings warnings;
    auto cable = MakeCableOn(seams, choice, clock, warnings.Sink());
    EXPECT_EQ(cable->Describe(), c.description);
    // The text after << is evaluated only when the check fails, so lines[0] is not read from an
    // empty list.
    EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    EXPECT_FALSE(usb_asked) << "a USB adapter or a serial port is never taken unasked";
  }
}

// --- one wire trace whatever the cable

PassTime Until(VirtualClock& clock, const bool& timeless) {
  // Both are captured by reference, so setting timeless later also affects a function already
  // handed to a fake. A moment already past is ignored, as the unsigned difference would wrap
  // round.
  return [&clock, &timeless](uint64_t until_us) {
    if (!timeless && until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
  };
}

TEST(WireTrace, TheSameWhateverTheCable) {
  TempDir dir;
  std::map<std::string, std::string> traces;
  for (const CableKind kind : {CableKind::Sim, CableKind::Ftdi, CableKind::Serial, CableKind::Gpio}) {
    const std::string name = CableTypeOf(kind).name;
    SCOPED_TRACE(name);
    CableChoice choice;
    choice.kind = kind;
    const std::string path = (dir / name + ".vcd");
    const PinMap map = CableTypeOf(kind).pins != nullptr ? CableTypeOf(kind).pins().defaults : PinMap{};
    VirtualClock clock;
    // An ideal device: the adapter's clock is measured at set-up, and from
    // then on nothing takes any time but the link's own waits.
    bool timeless = false;
    WiredChip far_end(map);
    FtdiRecord ftdi;
    SerialRecord serial;
    GpioRecord gpio;
    CableSeams seams;
    seams.ftdi = [&]() {
      return std::make_unique<FakeFtdiBus>(FtdiScript{}, ftdi, far_end, clock, Until(clock, timeless));
    };
    seams.serial = [&](const std::string&) -> Result<std::unique_ptr<ModemLines>> {
      return std::unique_ptr<ModemLines>(
          std::make_unique<FakeModemLines>(SerialScript{}, serial, far_end, clock, Until(clock, timeless)));
    };
    seams.gpio = [&]() {
      return std::make_unique<FakeGpioChip>(GpioScript{}, gpio, far_end, clock, Until(clock, timeless));
    };
    Warnings warnings;
    {
      auto cable = MakeCableOn(seams, choice, clock, warnings.Sink());
      timeless = true;
      // Setting up an adapter may clock the chip while its pins float.
      far_end.PutNewChip();
      // The trace begins after the set-up, where the parallel port's begins.
      auto traced = WithWireTrace(std::move(cable), clock, path, warnings.Sink());
      IspLink link{traced.get(), &clock};
      FuseImage read{};
      EXPECT_EQ(WholeRead(link, read), 22);
    }
    EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    traces[name] = ReadText(path);
  }
  ASSERT_GT(traces["sim"].size(), 10'000u);
  for (const char* name : {"ftdi", "serial", "gpio"}) {
    SCOPED_TRACE(name);
    const std::string& trace = traces[name];
    const std::string& expected = traces["sim"];
    const size_t differs = std::mismatch(trace.begin(), trace.end(), expected.begin(), expected.end()).first -
                           trace.begin();
    EXPECT_EQ(trace.size(), expected.size());
    EXPECT_EQ(differs, trace.size()) << "from: " << trace.substr(differs > 40 ? differs - 40 : 0, 80) << "\nnot: "
                                     << expected.substr(differs > 40 ? differs - 40 : 0, 80);
  }
}

}  // namespace
}  // namespace gds::test
