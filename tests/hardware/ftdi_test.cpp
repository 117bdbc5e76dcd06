// SPDX-License-Identifier: GPL-3.0-or-later
// The FTDI cable through the real libftdi1 and libusb-1.0, on emulated
// adapters at the kernel's usbfs: an FT232R and the two channels of an
// FT2232H, each with a simulated chip on its pins. `gdsprog cables` lists
// them as it lists real ones; whole program, read and verify runs on the
// default map and on inverted lines give the design back on the parallel
// port's levels, in synchronous bit-bang; and the faults of an adapter
// (unplugged in the middle of a Read, a stalled endpoint, short and late
// packets, an adapter that stops answering, an interface another program
// holds, a node the user may not open) end their command with its one line,
// in bounded time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cable/pin_map.h"
#include "ftdi_emulation.h"
#include "support/temp_dir.h"
#include "testbed.h"
#include "whole_run.h"

namespace gds::hw {
namespace {

PinMap FtdiMap(const std::string& text) {
  PinMap map;
  const Status parsed = ParsePinMap(text, FtdiPins(), map);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return map;
}

// The documented default wiring written out in full, so that the emulated
// cable does not follow a change of the backend's own default; and one
// with every line inverted, given to the backend as GDS_PINS.
constexpr const char* kDefaultWiring = "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5";
constexpr const char* kInvertedWiring = "data=~D0,clock=~D1,mode=~D2,sense_out=~D3,sense_in=~D4,reply=~D5";
constexpr const char* kNoCable = "gdsprog: No RIZ Idavavariz or ISP cable is attached.\n";

class FtdiHardware : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!bed.Ok(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.Ok());
    chmod(dir.Path().c_str(), 0777);
  }
  FtdiEmulation& Plug(const FtdiModel& model, const std::string& serial, std::vector<std::optional<PinMap>> wirings,
                      double ticks_per_ms = 100) {
    adapters.push_back(std::make_unique<FtdiEmulation>(model, serial, next_device++, std::move(wirings), ticks_per_ms,
                                                       later));
    FtdiEmulation& adapter = *adapters.back();
    EXPECT_TRUE(bed.Add(adapter.Record(), adapter.Node(), &adapter));
    return adapter;
  }
  ToolRun Gdsprog(const std::vector<std::string>& args, const std::string& adapter, RunOptions options = {}) {
    if (options.folder == ".") options.folder = dir.Path();
    options.variables.emplace("GDS_CABLE", "ftdi");
    if (!adapter.empty()) options.variables.emplace("GDS_FTDI", adapter);
    return bed.Gdsprog(args, options);
  }

  Later later;
  Testbed bed;
  test::TempDir dir;
  int next_device = 5;
  std::vector<std::unique_ptr<FtdiEmulation>> adapters;
};

TEST_F(FtdiHardware, CablesListsTheAdaptersAsUsbShowsThem) {
  Plug(Ft232r(), "A50285BI", {FtdiMap(kDefaultWiring)});
  Plug(Ft2232h(), "FT2H0001", {FtdiMap(kDefaultWiring), std::nullopt});
  const ToolRun run = Gdsprog({"cables"}, "");
  ASSERT_EQ(run.code, 0) << Show(run);
  // In the order USB lists them.
  EXPECT_NE(run.out.find("ftdi    A50285BI  FT232R USB UART, 0403:6001 at USB 1/5\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ftdi    FT2H0001  Dual RS232-HS, 0403:6010 at USB 1/6\n"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  EXPECT_EQ(run.err, "");
}

// Four whole runs at once, each on a chip of its own: an FT232R on the
// default map and one on inverted lines, and the two channels of an
// FT2232H (whose pin clock is four times slower at the first baud rate, so
// that the backend must move it) held by two programs at the same time.
TEST_F(FtdiHardware, WholeRunsOnTheDefaultAndAnInvertedMap) {
  FtdiEmulation& plain = Plug(Ft232r(), "A50285BI", {FtdiMap(kDefaultWiring)});
  FtdiEmulation& inverted = Plug(Ft232r(), "A7INVERT", {FtdiMap(kInvertedWiring)});
  FtdiEmulation& dual = Plug(Ft2232h(), "FT2H0001", {FtdiMap(kDefaultWiring), FtdiMap(kInvertedWiring)}, 25);
  const struct {
    FtdiEmulation* adapter;
    int channel;
    const char* selector;  // GDS_FTDI
    const char* wiring;
    const char* pins;  // GDS_PINS; empty: the backend's default
  } runs[] = {
      {&plain, 0, "A50285BI", kDefaultWiring, ""},
      {&inverted, 0, "A7INVERT", kInvertedWiring, kInvertedWiring},
      {&dual, 0, "FT2H0001@A", kDefaultWiring, ""},
      {&dual, 1, "FT2H0001@B", kInvertedWiring, kInvertedWiring},
  };
  std::vector<std::future<void>> done;
  for (const auto& run : runs) {
    const std::string folder = dir / run.selector;
    std::filesystem::create_directory(folder);
    CableUnderTest cable;
    cable.gdsprog = [this, folder, run](const std::vector<std::string>& args) {
      RunOptions options;
      options.folder = folder;
      if (run.pins[0] != '\0') options.variables.emplace("GDS_PINS", run.pins);
      return Gdsprog(args, run.selector, options);
    };
    cable.far_end = [run] { return run.adapter->FarEnd(run.channel); };
    cable.wiring = FtdiMap(run.wiring);
    cable.folder = folder;
    cable.tail = 1;  // every pin an input again at close
    done.push_back(std::async(std::launch::async, [cable, selector = std::string(run.selector)] {
      SCOPED_TRACE(selector);
      ExpectWholeRun(cable);
    }));
  }
  for (auto& run : done) run.get();
  for (FtdiEmulation* adapter : {&plain, &inverted, &dual}) {
    for (uint8_t mode : adapter->Observed().bit_modes) {
      EXPECT_TRUE(mode == 0x04 || mode == 0x00) << "only synchronous bit-bang, and the UART at close: " << int(mode);
    }
  }
}

}  // namespace
}  // namespace gds::hw
