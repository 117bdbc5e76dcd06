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

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
  EXPECT_TRUE(parsed.ok()) << parsed.error();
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
    ASSERT_TRUE(dir.ok());
    chmod(dir.Path().c_str(), 0777);
  }
  // On `on`, or on a testbed of its own.
  FtdiEmulation& Plug(const FtdiModel& model, const std::string& serial, std::vector<std::optional<PinMap>> wirings,
                      double ticks_per_ms = 100, Testbed* on = nullptr) {
    if (on == nullptr) {
      beds.push_back(std::make_unique<Testbed>());
      on = beds.back().get();
    }
    adapters.push_back(std::make_unique<FtdiEmulation>(model, serial, next_device++, std::move(wirings), ticks_per_ms,
                                                       later));
    FtdiEmulation& adapter = *adapters.back();
    EXPECT_TRUE(on->Add(adapter.Record(), adapter.Node(), &adapter));
    bed_of[&adapter] = on;
    return adapter;
  }
  ToolRun Gdsprog(const std::vector<std::string>& args, FtdiEmulation& adapter, const std::string& selector,
                  RunOptions options = {}) {
    if (options.folder == ".") options.folder = dir.Path();
    options.variables.emplace("GDS_CABLE", "ftdi");
    if (!selector.empty()) options.variables.emplace("GDS_FTDI", selector);
    return bed_of.at(&adapter)->Gdsprog(args, options);
  }

  // Gone last: the testbeds' threads and the Later queue may still call
  // them until they have gone themselves.
  std::vector<std::unique_ptr<FtdiEmulation>> adapters;
  Later later;
  Testbed bed;  // the shared one
  std::vector<std::unique_ptr<Testbed>> beds;
  std::map<FtdiEmulation*, Testbed*> bed_of;
  test::TempDir dir;
  int next_device = 5;
};

TEST_F(FtdiHardware, CablesListsTheAdaptersAsUsbShowsThem) {
  FtdiEmulation& one = Plug(Ft232r(), "A50285BI", {FtdiMap(kDefaultWiring)}, 100, &bed);
  Plug(Ft2232h(), "FT2H0001", {FtdiMap(kDefaultWiring), std::nullopt}, 100, &bed);
  const ToolRun run = Gdsprog({"cables"}, one, "");
  ASSERT_EQ(run.code, 0) << Show(run);
  // In the order USB lists them.
  EXPECT_NE(run.out.find("ftdi    A50285BI  FT232R USB UART, 0403:6001 at USB 1/5\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ftdi    FT2H0001  Dual RS232-HS, 0403:6010 at USB 1/6\n"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  EXPECT_EQ(run.err, "");
}

// Four whole runs, each on a chip of its own, two at a time: an FT232R on
// the default map and one on inverted lines, then the two channels of an
// FT2232H (whose pin clock is four times slower at the first baud rate, so
// that the backend must move it) held by two programs at the same time.
// The emulated adapters keep their pace only while this process gets the
// processor: more programs at once than that, under the sanitizers on two
// cores, and the emulation itself falls behind.
TEST_F(FtdiHardware, WholeRunsOnTheDefaultAndAnInvertedMap) {
  // The FT232R's buffers are small: at 60 ticks a millisecond they hold
  // about 2 ms of samples, at 100 a little more than one.
  FtdiEmulation& plain = Plug(Ft232r(), "A50285BI", {FtdiMap(kDefaultWiring)}, 60);
  FtdiEmulation& inverted = Plug(Ft232r(), "A7INVERT", {FtdiMap(kInvertedWiring)}, 60);
  FtdiEmulation& dual = Plug(Ft2232h(), "FT2H0001", {FtdiMap(kDefaultWiring), FtdiMap(kInvertedWiring)}, 25);
  // The second program on the FT2232H's testbed starts well after the first.
  constexpr int kSecondChannelAfterMs = 1500;
  struct Run {
    FtdiEmulation* adapter;
    int channel;
    const char* selector;  // GDS_FTDI
    const char* wiring;
    const char* pins;  // GDS_PINS; empty: the backend's default
  };
  const std::vector<Run> pairs[] = {
      {{&plain, 0, "A50285BI", kDefaultWiring, ""}, {&inverted, 0, "A7INVERT", kInvertedWiring, kInvertedWiring}},
      {{&dual, 0, "FT2H0001@A", kDefaultWiring, ""}, {&dual, 1, "FT2H0001@B", kInvertedWiring, kInvertedWiring}},
  };
  for (const std::vector<Run>& pair : pairs) {
    std::vector<std::future<void>> done;
    for (const Run& run : pair) {
      const std::string folder = dir / run.selector;
      std::filesystem::create_directory(folder);
      CableUnderTest cable;
      cable.gdsprog = [this, folder, run](const std::vector<std::string>& args) {
        RunOptions options;
        options.folder = folder;
        if (run.pins[0] != '\0') options.variables.emplace("GDS_PINS", run.pins);
        return Gdsprog(args, *run.adapter, run.selector, options);
      };
      cable.far_end = [run] { return run.adapter->FarEnd(run.channel); };
      cable.wiring = FtdiMap(run.wiring);
      cable.folder = folder;
      cable.tail = 1;  // every pin an input again at close
      const int after_ms = run.channel == 1 ? kSecondChannelAfterMs : 0;
      done.push_back(std::async(std::launch::async, [cable, after_ms, selector = std::string(run.selector)] {
        SCOPED_TRACE(selector);
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        ExpectWholeRun(cable);
      }));
    }
    for (auto& run : done) run.get();
  }
  for (FtdiEmulation* adapter : {&plain, &inverted, &dual}) {
    for (uint8_t mode : adapter->Observed().bit_modes) {
      EXPECT_TRUE(mode == 0x04 || mode == 0x00) << "only synchronous bit-bang, and the UART at close: " << int(mode);
    }
  }
}

// Each fault on an adapter of its own, all at once, each run bounded: a
// hang is killed and fails.
TEST_F(FtdiHardware, FaultsEndTheCommandWithItsOneLine) {
  struct Case {
    const char* serial;
    FtdiFaults faults;
    std::vector<std::string> args;
    int code;
    std::string last_line;  // before the one saying there is no cable, if it ends with that
    bool unplug = false;        // in the Read
    bool unprivileged = false;  // then chosen by its place on the bus: its serial number cannot be read
    bool in_the_read = false;   // the faults made once the Read has begun, not from the start
  };
  // Samples into the Read (of about 540 000), for the faults made there.
  // They are counted from the Read's first line: the clock's measurement
  // before it takes more samples on a busy machine.
  constexpr uint64_t kInTheRead = 50'000;
  const auto read_begun = [](const std::string& err) { return err.find("Reading Device") != std::string::npos; };
  const std::string gone = "the adapter stopped answering (No such device (it may have been disconnected))";
  const std::string silent = "the adapter stopped answering (it stopped answering)";
  std::vector<Case> cases;
  cases.push_back({"UNPLUG01", {}, {"read", "unplugged.txt"}, 3, "FTDI adapter UNPLUG01: " + gone, true});
  FtdiFaults stall;
  stall.stall_after_samples = kInTheRead;
  cases.push_back({"STALL001", stall, {"read", "stalled.txt"}, 3, "FTDI adapter STALL001: " + silent, false, false, true});
  FtdiFaults quiet;
  quiet.silent_after_samples = kInTheRead;
  cases.push_back({"SILENT01", quiet, {"read", "silent.txt"}, 3, "FTDI adapter SILENT01: " + silent, false, false, true});
  // Packets of a few samples, and every fifth block 40 ms late: the Read
  // goes through.
  FtdiFaults short_late;
  short_late.short_packets = 16;
  short_late.late_every = 5;
  short_late.late_us = 40'000;
  cases.push_back({"SHORTLAT", short_late, {"read", "short.txt"}, 0, ""});
  FtdiFaults busy;
  busy.busy = true;
  cases.push_back({"BUSY0001", busy, {"info"}, 3,
                   "FTDI adapter BUSY0001: it is busy: another program holds it (unable to claim usb device. Make "
                   "sure the default FTDI driver is not in use)"});
  std::string nobody_skipped;  // why the case of a user without access cannot run here
  if (bed.UnprivilegedRuns(nobody_skipped)) {
    cases.push_back({"NOACCESS", {}, {"info"}, 3,
                     "FTDI adapter 0403:6001 at USB 1/" + std::to_string(next_device + 5) +
                         ": no permission to use it: install contrib/udev/70-gdsedit-ftdi.rules (see the README) and "
                         "add your user to group plugdev (Access denied (insufficient permissions))",
                     false, true});
  }
  std::vector<std::future<ToolRun>> runs;
  for (const Case& c : cases) {
    FtdiEmulation& adapter = Plug(Ft232r(), c.serial, {FtdiMap(kDefaultWiring)});
    RunOptions options;
    options.unprivileged = c.unprivileged;
    options.bound_s = 40;
    if (c.in_the_read) {
      options.meanwhile = [&adapter, faults = c.faults] { adapter.SetFaults(faults); };
      options.meanwhile_when = read_begun;
    } else {
      adapter.SetFaults(c.faults);
    }
    if (c.unplug) {
      options.meanwhile = [this, &adapter] {
        adapter.Unplug();
        bed_of.at(&adapter)->Remove(adapter.SysPath());
      };
      auto begun_at = std::make_shared<std::optional<uint64_t>>();
      options.meanwhile_when = [&adapter, read_begun, begun_at](const std::string& err) {
        if (!*begun_at && read_begun(err)) *begun_at = adapter.Observed().samples;
        return *begun_at && adapter.Observed().samples >= **begun_at + kInTheRead;
      };
    }
    const std::string selector = c.unprivileged ? "1/" + std::to_string(next_device - 1) : c.serial;
    runs.push_back(std::async(std::launch::async, [this, &adapter, c, options, selector] {
      return Gdsprog(c.args, adapter, selector, options);
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.serial);
    const ToolRun run = runs[i].get();
    EXPECT_EQ(run.code, c.code) << Show(run);
    if (c.code == 0) {
      EXPECT_EQ(run.out, "Read the ispGDS22 into short.txt.\n");
      continue;
    }
    const std::string ending = "gdsprog: " + c.last_line + "\n" + kNoCable;
    EXPECT_TRUE(run.err.size() >= ending.size() && run.err.compare(run.err.size() - ending.size(), ending.size(), ending) == 0)
        << run.err;
    if (c.args[0] == "read") {
      EXPECT_FALSE(std::filesystem::exists(dir / c.args[1])) << "no half-read design";
    }
  }
  if (!nobody_skipped.empty()) GTEST_SKIP() << "the adapter a user may not open: " << nobody_skipped;
}

// check-cable on an adapter whose cable has the faults of a home-made one,
// made in the emulation: on FTDI every output also reads back on its pin.
TEST_F(FtdiHardware, CheckCableTellsAMiswiredCableFromAMissingChip) {
  const auto swap_bits = [](uint8_t v, int a, int b) {
    const uint8_t bit_a = (v >> a) & 1, bit_b = (v >> b) & 1;
    v = static_cast<uint8_t>(v & ~((1 << a) | (1 << b)));
    return static_cast<uint8_t>(v | (bit_a << b) | (bit_b << a));
  };
  struct Case {
    const char* serial;
    const char* wiring;
    std::function<uint8_t(uint8_t)> wire;
    int code;
    std::vector<std::string> says;  // lines of its output, in order
  };
  const Case cases[] = {
      {"RIGHT001", kDefaultWiring, nullptr, 0,
       {"ok           presence loop: sense_in follows sense_out both ways (D3 and D4)",
        "ok           pins: every output reads back on its own pin, and on no other",
        "ok           chip: the chip answered 0x72: an ispGDS22"}},
      {"LOOPD6", "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D6,reply=D5", nullptr, 3,
       {"failed       presence loop: sense_in does not follow sense_out: check the loop between D3 and D4"}},
      {"D2TOGND", kDefaultWiring, [](uint8_t v) { return static_cast<uint8_t>(v & ~0x04); }, 3,
       {"failed       pins: D2 (mode) is stuck low: check it for a short to GND"}},
      {"D1D2SWAP", kDefaultWiring, [swap_bits](uint8_t v) { return swap_bits(v, 1, 2); }, 3,
       {"failed       pins: D1 (clock) and D2 (mode) are swapped: swap the wires of D1 and D2"}},
      {"NOCHIP", kDefaultWiring, [](uint8_t v) { return static_cast<uint8_t>(v & ~0x20); }, 4,
       {"ok           pins: every output reads back on its own pin, and on no other",
        "failed       chip: no chip answered (the ID read 0x00, the reply line held low)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    FtdiEmulation& adapter = Plug(Ft232r(), c.serial, {FtdiMap(c.wiring)});
    FtdiFaults faults;
    faults.wire = c.wire;
    adapter.SetFaults(faults);
    RunOptions options;
    options.bound_s = 40;
    const ToolRun run = Gdsprog({"check-cable"}, adapter, c.serial, options);
    EXPECT_EQ(run.code, c.code) << Show(run);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(run.out.substr(at, end - at));
    }
    ASSERT_FALSE(lines.empty()) << Show(run);
    EXPECT_EQ(lines[0], std::string("Cable: FT232R ") + c.serial);
    size_t next = 1;
    for (const std::string& line : c.says) {
      while (next < lines.size() && lines[next].rfind(line, 0) != 0) ++next;
      EXPECT_LT(next, lines.size()) << "missing or out of order: " << line << "\n" << Show(run);
    }
    if (c.code == 0) {
      EXPECT_EQ(run.out.find("\nfailed "), std::string::npos) << Show(run);
    }
    EXPECT_EQ(run.err, "") << "nothing but the report";
  }
}

}  // namespace
}  // namespace gds::hw
