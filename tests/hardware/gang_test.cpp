// SPDX-License-Identifier: GPL-3.0-or-later
// A bench with two emulated FTDI adapters as stations beside two simulated
// sockets, in one gdsprog gang: the adapters' chips in real time through
// libftdi1 and libusb, one of them failing its verify, the other unplugged
// in the middle of programming; the sockets' chips fast. The run ends when
// the sockets have passed their count, once the adapters' chips in hand
// are done, with the lost cable's exit code first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/gang_bench.h"
#include "cable/pin_map.h"
#include "core/fusemap.h"
#include "ftdi_emulation.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "testbed.h"

namespace gds::hw {
namespace {

constexpr const char* kWiring = "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5";

PinMap Wiring() {
  PinMap map;
  EXPECT_TRUE(ParsePinMap(kWiring, FtdiPins(), map).ok());
  return map;
}

TEST(GangHardware, TwoAdaptersBesideTwoSocketsOneFailingOneUnplugged) {
  Later later;
  std::vector<std::unique_ptr<FtdiEmulation>> adapters;
  Testbed bed;
  std::string why;
  if (!bed.Ok(why)) GTEST_SKIP() << why;
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  chmod(dir.Path().c_str(), 0777);
  const Design design = test::SampleDesigns()[1].design;  // edited 22, as the adapters' chips
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));

  int device = 20;
  for (const char* serial : {"GANGFAIL", "GANGLOST"}) {
    adapters.push_back(std::make_unique<FtdiEmulation>(Ft232r(), serial, device++,
                                                       std::vector<std::optional<PinMap>>{Wiring()}, 100, later));
    ASSERT_TRUE(bed.Add(adapters.back()->Record(), adapters.back()->Node(), adapters.back().get()));
  }
  FtdiEmulation& failing = *adapters[0];
  FtdiEmulation& lost = *adapters[1];
  const FuseImage image = BuildFuseMap(design);
  failing.StickCell(0, 0, 5, image[0][5] == 0 ? 1 : 0);

  RunOptions options;
  options.folder = dir.Path();
  options.bound_s = 120;
  options.variables = {{"GDS_SIM_TAKE_OUT_MS", "0"}, {"GDS_SIM_PUT_IN_MS", "0"}};
  // About three seconds into the programming of its chip (a Program takes
  // about a million samples at 100 a millisecond).
  constexpr uint64_t kInTheProgram = 400'000;
  options.meanwhile = [&] {
    lost.Unplug();
    bed.Remove(lost.SysPath());
  };
  options.meanwhile_when = [&](const std::string&) { return lost.Observed().samples >= kInTheProgram; };
  const ToolRun run = bed.Gdsprog({"gang", "d.gds", "--log", "log", "--station", "ftdi:GANGFAIL", "--station",
                                   "ftdi:GANGLOST", "--station", "sim:s1", "--station", "sim:s2", "--sim-fast",
                                   "--no-realtime", "--serial", "0001", "--count", "6", "--max-failures", "1"},
                                  options);
  EXPECT_EQ(run.code, 3) << Show(run);

  const LogRead log = test::WholeLog(dir / "log");
  const std::vector<LogEntry> failed = test::Lines(log, LogResult::VerifyFailed);
  ASSERT_EQ(failed.size(), 1u) << Show(run);
  EXPECT_EQ(failed[0].station, "ftdi:GANGFAIL");
  EXPECT_EQ(failed[0].adapter, "GANGFAIL");
  EXPECT_FALSE(failed[0].extra["differences"].empty());
  const std::vector<LogEntry> gone = test::Lines(log, LogResult::CableLost);
  ASSERT_EQ(gone.size(), 1u) << Show(run);
  EXPECT_EQ(gone[0].station, "ftdi:GANGLOST");
  EXPECT_EQ(gone[0].adapter, "GANGLOST");
  EXPECT_EQ(gone[0].extra["step"], "program");
  ASSERT_TRUE(gone[0].id.has_value());
  // The sockets passed their six; the adapters' chips had IDs of their own.
  const std::vector<LogEntry> passed = test::Lines(log, LogResult::Passed);
  EXPECT_EQ(passed.size(), 6u);
  for (const LogEntry& line : passed) EXPECT_EQ(line.station.rfind("sim:", 0), 0u) << line.line;
  EXPECT_TRUE(log.Open().empty());
  test::ExpectChipsOwnTheirIds(test::ProgrammedChips({dir / "s1", dir / "s2"}), log);
  EXPECT_NE(run.out.find("  ftdi:GANGLOST: passed 0, failed 1 (1 cable_lost), yield 0.0%; stopped: the cable was lost"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace gds::hw
