// SPDX-License-Identifier: GPL-3.0-or-later
// The serial cable through Linux's tty ioctls, on an emulated USB-serial
// port with a simulated chip on its modem lines: `gdsprog cables` lists the
// port; a whole program, read and verify on the default map and on one with
// every line inverted give the design back, the lines going through the
// parallel port's levels in its order; a port in use by another program and
// one without permission end their command with today's one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "cable/pin_map.h"
#include "cable/tty_modem_lines.h"
#include "core/design_text.h"
#include "serial_emulation.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "testbed.h"
#include "whole_run.h"

namespace gds::hw {
namespace {

PinMap SerialMap(const std::string& text) {
  PinMap map;
  const Status parsed = ParsePinMap(text, SerialPins(), map);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return map;
}

// The documented default wiring, written out in full so that the emulated
// cable does not follow a change of the backend's own default.
constexpr const char* kDefaultWiring = "data=DTR,clock=RTS,mode=TXD,sense_out=none,sense_in=loop,reply=CTS";
constexpr const char* kInvertedWiring = "data=~DTR,clock=~RTS,mode=~TXD,sense_out=none,sense_in=loop,reply=~CTS";

class SerialHardware : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!bed.Ok(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.ok());
    chmod(dir.Path().c_str(), 0777);
  }
  SerialEmulation& Plug(const std::string& wiring, int number = 0) {
    ports.push_back(std::make_unique<SerialEmulation>(number, SerialMap(wiring), later));
    SerialEmulation& port = *ports.back();
    EXPECT_TRUE(bed.Add(port.Record(), port.Node(), &port));
    return port;
  }
  ToolRun Gdsprog(const std::vector<std::string>& args, RunOptions options = {}) {
    options.folder = dir.Path();
    options.variables.emplace("GDS_CABLE", "serial");
    return bed.Gdsprog(args, options);
  }

  // Gone last: the testbed's thread and the Later queue may still call
  // them until they have gone themselves.
  std::vector<std::unique_ptr<SerialEmulation>> ports;
  Later later;
  Testbed bed;
  test::TempDir dir;
};

// The port is listed with its adapter's serial number, which is its
// identity, found up the emulated device tree from the tty.
TEST_F(SerialHardware, CablesListsThePort) {
  SerialEmulation& port = Plug(kDefaultWiring);
  const ToolRun run = Gdsprog({"cables"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "serial  /dev/ttyUSB0  serial port, driver pl2303, serial number " + port.Serial() + "\n");
  EXPECT_EQ(UsbSerialOfTty(port.Node(), bed.Root() + "/sys"), port.Serial());
}

// Both maps at once, each port with its own chip: the runs take real time.
// (The serial cable opens no udev monitor, so the two programs can share
// the testbed.)
TEST_F(SerialHardware, WholeRunsOnTheDefaultAndAnInvertedMap) {
  const struct {
    const char* wiring;
    const char* pins;  // GDS_PINS; empty: the backend's default
  } maps[] = {{kDefaultWiring, ""}, {kInvertedWiring, "data=~DTR,clock=~RTS,mode=~TXD,reply=~CTS"}};
  std::vector<std::future<void>> runs;
  for (int m = 0; m < 2; ++m) {
    SerialEmulation& port = Plug(maps[m].wiring, m);
    const std::string folder = dir / ("map" + std::to_string(m));
    std::filesystem::create_directory(folder);
    CableUnderTest cable;
    cable.gdsprog = [this, &port, folder, pins = std::string(maps[m].pins)](const std::vector<std::string>& args) {
      RunOptions options;
      options.folder = folder;
      options.variables = {{"GDS_CABLE", "serial"}, {"GDS_SERIAL", port.Node()}};
      if (!pins.empty()) options.variables.emplace("GDS_PINS", pins);
      return bed.Gdsprog(args, options);
    };
    cable.far_end = [&port] { return port.FarEnd(); };
    cable.wiring = SerialMap(maps[m].wiring);
    cable.folder = folder;
    cable.setup_first = true;
    cable.tail = 1;  // the break ended at close
    runs.push_back(std::async(std::launch::async, [cable, m] {
      SCOPED_TRACE(m == 0 ? "default map" : "inverted map");
      ExpectWholeRun(cable);
    }));
  }
  for (auto& run : runs) run.get();
  for (const auto& port : ports) {
    EXPECT_EQ(port->ExclusiveClaims(), 3) << "each command holds the port in exclusive mode";
    EXPECT_FALSE(port->Exclusive()) << "and gives it back";
  }
}

// Another program's lock on the port, and a port the user may not open
// (the run without root, whatever the tests run as): the command ends with
// the one line of each, at once.
TEST_F(SerialHardware, APortInUseOrNotAllowedEndsWithOneLine) {
  Plug(kDefaultWiring);
  const std::string node = bed.Root() + "/dev/ttyUSB0";
  const int other = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  constexpr const char* kNoCable = "gdsprog: No RIZ Idavavariz or ISP cable is attached.\n";
  ToolRun run = Gdsprog({"info"});
  EXPECT_EQ(run.code, 3) << Show(run);
  EXPECT_EQ(run.err, std::string("gdsprog: /dev/ttyUSB0 is busy: another program has it open\n") + kNoCable);
  close(other);
  std::string why;
  if (!bed.UnprivilegedRuns(why)) GTEST_SKIP() << "the port a user may not open: " << why;
  RunOptions options;
  options.unprivileged = true;
  run = Gdsprog({"info"}, options);
  EXPECT_EQ(run.code, 3) << Show(run);
  EXPECT_EQ(run.err, std::string("gdsprog: /dev/ttyUSB0: Permission denied\n") + kNoCable);
}

// check-cable on a port whose cable is wired right and on one with data
// and clock crossed: what it prints and its exit code. (The modem lines do not read back, so a crossed pair
// shows as a chip that does not answer.)
TEST_F(SerialHardware, CheckCableTellsAWorkingCableFromASilentChip) {
  const struct {
    const char* wiring;
    int code;
    std::vector<std::string> says;  // lines of its output, in order
  } cases[] = {
      {kDefaultWiring, 0,
       {"not checked  presence loop: none on this cable (sense_in=loop)",
        "ok           reply line: the reply line (CTS) idles high and follows none of the outputs",
        "not checked  pins: only an FTDI adapter's pins read back",
        "ok           chip: the chip answered 0x72: an ispGDS22"}},
      {"data=RTS,clock=DTR,mode=TXD,sense_out=none,sense_in=loop,reply=CTS", 4,
       {"failed       chip: no chip answered (the ID read 0xFF, the reply line held high): check the chip's power and the "
        "data, clock and mode lines (DTR, RTS, TXD)"}},
  };
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(cases[c].wiring);
    SerialEmulation& port = Plug(cases[c].wiring, c);
    RunOptions options;
    options.variables.emplace("GDS_SERIAL", port.Node());
    const ToolRun run = Gdsprog({"check-cable"}, options);
    EXPECT_EQ(run.code, cases[c].code) << Show(run);
    EXPECT_EQ(run.out.rfind("Cable: " + port.Node() + "\n", 0), 0u) << Show(run);
    size_t at = 0;
    for (const std::string& line : cases[c].says) {
      at = run.out.find("\n" + line, at);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << Show(run);
    }
    EXPECT_EQ(run.err, "") << "nothing but the report";
  }
}

}  // namespace
}  // namespace gds::hw
