// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog gang run as a process on simulated sockets (sim:DIR), with chips
// planted in their in/ folders: four stations give every chip its own ID
// and refuse what they must; what is refused before anything starts; kill
// -9 at several moments and a restart give no ID twice; a full disk stops
// every station before its next chip; the first two signals; the grant of
// real-time scheduling. The fast simulated cable, but where a chip must
// take its time on the wire.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/gang_bench.h"
#include "app/cli/tool_process.h"
#include "cable/chip_file.h"
#include "cable/sim_chip.h"
#include "core/fusemap.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

namespace fs = std::filesystem;
using test::ToolOptions;
using test::Show;
using test::ToolRun;

// The operator at once: each chip goes out and the next in as soon as the
// station can tell.
const std::map<std::string, std::string> kQuickOperator = {{"GDS_SIM_TAKE_OUT_MS", "0"},
                                                            {"GDS_SIM_PUT_IN_MS", "0"}};

class Gang : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  }
  // gang on the sockets `names` (folders in the test's), fast unless told.
  ToolRun Run(const std::vector<std::string>& names, std::vector<std::string> args, ToolOptions options = {},
              std::map<std::string, std::string> variables = kQuickOperator) {
    std::vector<std::string> line = {"gang", "d.gds", "--log", "log"};
    for (const std::string& name : names) line.push_back("--station=sim:" + name);
    line.insert(line.end(), args.begin(), args.end());
    return test::RunProgram(GDS_PROGRAM, line, variables, dir.Path(), options);
  }
  std::vector<std::string> Folders(const std::vector<std::string>& names) {
    std::vector<std::string> folders;
    for (const std::string& name : names) folders.push_back(dir / name);
    return folders;
  }

  Design design = test::SampleDesigns()[6].design;  // edited 18
  test::TempDir dir;
};

TEST_F(Gang, FourStationsGiveEveryChipItsOwnIdAndRefuseWhatTheyMust) {
  const std::vector<std::string> sockets = {"a", "b", "c", "d"};
  const ToolRun first = Run(sockets, {"--sim-fast", "--no-realtime", "--serial", "0001", "--lot", "L1", "--count", "8",
                                      "--json"});
  ASSERT_EQ(first.code, 0) << Show(first);
  const nlohmann::json summary = nlohmann::json::parse(first.out);
  EXPECT_EQ(summary["passed"], 8);
  EXPECT_EQ(summary["attempts"], 8);
  EXPECT_EQ(summary["exit_code"], 0);
  EXPECT_EQ(summary["stations"].size(), 4u);

  // The sockets emptied at the end of the shift; then planted: a chip with
  // a stuck cell, an ispGDS14, and a passed chip put back in another socket.
  for (const std::string& name : sockets) fs::rename(dir / name + "/socket", dir / name + "/out/last");
  const FuseImage image = BuildFuseMap(design);
  const ChipFile::Chip stuck{SimChip(0x71).Cells(), 18, {{0, 5, static_cast<uint8_t>(image[0][5] == 0 ? 1 : 0)}}};
  ASSERT_TRUE(WriteCellsFile(dir / "a/in/0-stuck", stuck).ok());
  ASSERT_TRUE(WriteCellsFile(dir / "b/in/0-small", SimChip(0x70).Cells(), 14).ok());
  fs::rename(dir / "a/out/chip-0001", dir / "c/in/0-back");
  const ToolRun second =
      Run(sockets, {"--sim-fast", "--no-realtime", "--serial", "0001", "--lot", "L2", "--count", "4", "--max-failures", "1"});
  EXPECT_EQ(second.code, 5) << Show(second);

  const LogRead log = test::WholeLog(dir / "log");
  const std::vector<LogEntry> failed = test::Lines(log, LogResult::VerifyFailed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].station, "sim:a");
  ASSERT_EQ(failed[0].extra["differences"].size(), 1u);
  EXPECT_EQ(failed[0].extra["differences"][0]["kind"], "crossing") << failed[0].line;
  const std::vector<LogEntry> small = test::Lines(log, LogResult::WrongSize);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].station, "sim:b");
  EXPECT_EQ(small[0].extra["chip"], "ispGDS14");
  EXPECT_FALSE(small[0].id);
  const std::vector<LogEntry> reused = test::Lines(log, LogResult::ReusedId);
  ASSERT_EQ(reused.size(), 1u);
  EXPECT_EQ(reused[0].station, "sim:c");
  const std::vector<LogEntry> passed = test::Lines(log, LogResult::Passed);
  ASSERT_EQ(passed.size(), 12u);
  EXPECT_EQ(log.Passed().count(*reused[0].id), 1u);
  // 12 passes and a failed verify: 13 IDs in a row, none twice.
  const std::vector<std::string> reserved = log.Reserved();
  EXPECT_EQ(std::set<std::string>(reserved.begin(), reserved.end()).size(), 13u);
  EXPECT_EQ(*std::max_element(reserved.begin(), reserved.end()), "0013");
  EXPECT_TRUE(log.Open().empty());
  for (const LogEntry& line : passed) {
    EXPECT_EQ(line.design, "d.gds");
    EXPECT_EQ(line.design_sha256, passed[0].design_sha256);
    EXPECT_EQ(line.image_sha256 == passed[0].image_sha256, line.id == passed[0].id);
    EXPECT_EQ(line.version.rfind("1.0.0", 0), 0u) << line.version;
  }
  EXPECT_EQ(passed.back().lot, "L2");
  EXPECT_EQ(test::Lines(log, LogResult::Reserved).front().lot, "L1");

  // Every chip the sockets hold holds the ID the log gave it, and only it.
  const std::map<std::string, std::string> chips = test::ProgrammedChips(Folders(sockets));
  test::ExpectChipsOwnTheirIds(chips, log);
  std::set<std::string> held;
  for (const auto& [file, id] : chips) held.insert(id);
  for (const LogEntry& line : passed) EXPECT_EQ(held.count(*line.id), 1u) << *line.id << " is on no chip";
  EXPECT_EQ(chips.at(dir / "c/out/0-back"), *reused[0].id) << "refused, not programmed again";

  EXPECT_NE(second.out.find("  sim:a: passed 0, failed 1 (1 verify_failed), yield 0.0%; stopped: its chip failed"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("In all: passed 4, failed 3 (1 verify_failed, 1 wrong_size, 1 reused_id), yield 57.1%.\n"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.err.find("sim:b  wrong size: an ispGDS14, not an ispGDS18"), std::string::npos) << second.err;
}

TEST_F(Gang, WhatIsRefusedBeforeAnythingStarts) {
  fs::create_directories(dir / "a");
  fs::create_directory_symlink(dir / "a", dir / "same-as-a");
  fs::create_symlink("/dev/null", dir / "null-link");
  test::WriteText(dir / "ids", "K001\n");
  // A socket and a log that another run holds.
  fs::create_directories(dir / "held");
  const int held_socket = open((dir / "held").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held_socket, LOCK_EX), 0);
  test::WriteText(dir / "held.log", "");
  const int held_log = open((dir / "held.log").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held_log, LOCK_EX), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::string gang = "gang", file = "d.gds", log = "--log=new.log", serial = "--serial=0001";
  const Case cases[] = {
      {{gang, file, "--station=sim:a", serial}, 1, "gang needs --log FILE"},
      {{gang, file, log, serial}, 1, "gang needs its stations"},
      {{gang, file, log, "--station=sim:a"}, 1, "give --serial START[:STEP] or --serial-list FILE"},
      {{gang, file, log, "--station=sim:a", serial, "--serial-list=ids"}, 1, "one of them"},
      {{gang, file, log, "--station=sim:a", "--serial=12"}, 1, "--serial: "},
      {{gang, file, log, "--station=sim:a", serial, "--serial-form=oct"}, 1, "--serial-form must be dec, hex or alnum"},
      {{gang, file, log, "--station=sim:a", serial, "--count=0"}, 1, "--count must be a number of chips"},
      {{gang, file, log, "--station=bogus:x", serial}, 1, "the cable must be sim, ppdev, ftdi, serial or gpio"},
      {{gang, file, log, "--station=sim:a", serial, "--cable=sim"}, 1, "--cable is for one cable"},
      {{gang, file, log, "--station=sim:a", serial, "--trace=t.vcd"}, 1, "--trace is for one cable"},
      {{gang, file, log, "--station=sim:a", serial, "--port=/dev/null"}, 1, "--port is for one cable"},
      {{"verify", file, "--no-realtime"}, 1, "--no-realtime is for program and gang"},
      {{"program", file, "--station=sim:a"}, 1, "--station is for gang"},
      {{gang, file, log, "--station=sim:a", "--station=sim:same-as-a", serial}, 1, "are on one device"},
      {{gang, file, log, "--station=serial:/dev/null", "--station=serial:null-link", serial}, 1,
       "are on one device (/dev/null)"},
      {{gang, file, log, "--station=gpio:/dev/null", "--station=gpio:/dev/null,pins=data=1,clock=2", serial}, 1,
       "are on one device (/dev/null, lines 22, 23, 24, 25)"},
      // Lines apart, two GPIO stations may share a chip: this one is no chip.
      {{gang, file, log, "--station=gpio:/dev/null",
        "--station=gpio:/dev/null,pins=data=1,clock=2,mode=3,sense_out=4,sense_in=5,reply=6", serial},
       3, "station \"gpio:/dev/null\": "},
      {{gang, file, log, "--station=serial:/dev/ttyGDS-none", serial}, 3, "/dev/ttyGDS-none: No such file or directory"},
      {{gang, file, log, "--station=sim:held", serial}, 3, "the socket is in use by another station"},
      {{gang, file, "--log=held.log", "--station=sim:a", serial}, 2, "held.log: in use by another run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ToolRun run = test::RunProgram(GDS_PROGRAM, c.args, {}, dir.Path());
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "new.log")) << "a refused run leaves no log";
  }
  EXPECT_EQ(test::ReadText(dir / "held.log"), "");
  close(held_socket);
  close(held_log);
}

TEST_F(Gang, KilledAtSeveralMomentsAndStartedAgainItGivesNoIdTwice) {
  const std::vector<std::string> sockets = {"a", "b"};
  const auto killed_after = [](int ms) {
    ToolOptions options;
    options.signals = {{ms, SIGKILL}};
    return options;
  };
  // In real time, killed while both chips are being programmed.
  const ToolRun slow = Run(sockets, {"--no-realtime", "--serial", "0001"}, killed_after(3000));
  ASSERT_EQ(slow.end_signal, SIGKILL) << Show(slow);
  const std::vector<LogEntry> open = test::WholeLog(dir / "log").Open();
  ASSERT_EQ(open.size(), 2u) << test::ReadText(dir / "log");
  // Fast, killed wherever the stations happen to be.
  for (const int ms : {1500, 700, 1100}) {
    const ToolRun fast = Run(sockets, {"--sim-fast", "--no-realtime", "--serial", "0001"}, killed_after(ms));
    ASSERT_EQ(fast.end_signal, SIGKILL) << Show(fast);
  }
  // Last, a run that ends by itself. A passed chip a kill left in its
  // socket is refused when it is seen again.
  const ToolRun last = Run(sockets, {"--sim-fast", "--no-realtime", "--serial", "0001", "--count", "3"});
  EXPECT_TRUE(last.code == 0 || last.code == 5) << Show(last);

  const LogRead log = test::WholeLog(dir / "log");
  EXPECT_TRUE(log.Open().empty()) << "every reservation settled or abandoned";
  std::set<std::string> abandoned;
  for (const LogEntry& line : test::Lines(log, LogResult::Abandoned)) abandoned.insert(*line.id);
  for (const LogEntry& line : open) EXPECT_EQ(abandoned.count(*line.id), 1u) << *line.id;
  EXPECT_GE(test::Lines(log, LogResult::Passed).size(), 3u);
  test::ExpectChipsOwnTheirIds(test::ProgrammedChips(Folders(sockets)), log);
}

TEST_F(Gang, AFullDiskStopsEveryStationBeforeItsNextChipAndLosesNoLine) {
  const std::vector<std::string> sockets = {"a", "b"};
  // Files of this run may grow to 4 KiB (dash counts 512-byte blocks);
  // the signal that would end the process is ignored, so writes fail.
  std::vector<std::string> line = {"-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\" \"$@\"", GDS_PROGRAM,
                                   "gang",  "d.gds", "--log", "log", "--station", "sim:a", "--station", "sim:b",
                                   "--sim-fast", "--no-realtime", "--serial", "0001"};
  const ToolRun full = test::RunProgram("/bin/sh", line, kQuickOperator, dir.Path());
  EXPECT_EQ(full.code, 2) << Show(full);
  EXPECT_NE(full.err.find("log: cannot be written: File too large; every station stopped before its next chip"),
            std::string::npos)
      << full.err;
  const LogRead log = test::WholeLog(dir / "log");
  EXPECT_GE(log.Reserved().size(), 1u);
  // A chip is touched only once its ID is on disk.
  test::ExpectChipsOwnTheirIds(test::ProgrammedChips(Folders(sockets)), log);

  // With room again, the run goes on after the highest ID on disk.
  const std::vector<LogEntry> open = log.Open();
  const ToolRun again = Run(sockets, {"--sim-fast", "--no-realtime", "--serial", "0001", "--count", "1"});
  EXPECT_TRUE(again.code == 0 || again.code == 5) << Show(again);
  const LogRead after = test::WholeLog(dir / "log");
  EXPECT_EQ(test::Lines(after, LogResult::Abandoned).size(), open.size());
  test::ExpectChipsOwnTheirIds(test::ProgrammedChips(Folders(sockets)), after);
}

// The first two signals, each case in real time on a socket and a log of
// its own, side by side (the third ends the process as the watcher ends any:
// tests/app/signals_test.cpp); and the one run that asks for real-time
// scheduling.
TEST_F(Gang, SignalsStopInStepsAndTheWaitsAskForRealTime) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> signals;
    bool terminal;
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
  };
  const std::map<std::string, std::string> no_chips = {{"GDS_SIM_CHIP", "none"}};
  const Case cases[] = {
      {"first: the chip in hand is finished", {{2000, SIGTERM}}, false, {"--no-realtime"}, {}},
      {"second: after the row in hand", {{2000, SIGINT}, {3500, SIGINT}}, true, {"--no-realtime"}, {}},
      {"real time, -v", {{800, SIGTERM}}, false, {"-v"}, no_chips},
  };
  std::vector<ToolRun> runs(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    fs::create_directories(dir / n);
    test::WriteBytes(dir / n + "/d.gds", test::SavedBytes(design));
    threads.emplace_back([&, i, n] {
      const Case& c = cases[i];
      ToolOptions options;
      options.signals = c.signals;
      options.terminal = c.terminal;
      options.realtime = c.args == std::vector<std::string>{"-v"};  // the run that checks the grant
      std::vector<std::string> line = {"gang", "d.gds", "--log", "log", "--station", "sim:s", "--serial", "0001"};
      line.insert(line.end(), c.args.begin(), c.args.end());
      runs[i] = test::RunProgram(GDS_PROGRAM, line, c.variables, dir / n, options);
    });
  }
  for (std::thread& thread : threads) thread.join();

  const ToolRun& first = runs[0];
  EXPECT_EQ(first.code, 0) << Show(first);
  EXPECT_NE(first.out.find("In all: passed 1, failed 0, yield 100.0%.\nStopped by SIGTERM.\n"), std::string::npos)
      << first.out;
  const LogRead first_log = test::WholeLog(dir / "0/log");
  EXPECT_EQ(test::Lines(first_log, LogResult::Passed).size(), 1u);
  EXPECT_EQ(first_log.entries.back().extra["stopped"], "SIGTERM");

  const ToolRun& second = runs[1];
  EXPECT_EQ(second.code, 130) << Show(second);
  EXPECT_TRUE(std::regex_search(second.out, std::regex("gdsprog: sim:s: Interrupted after row ([1-9]|1[0-5]) of 16: "
                                                       "the chip holds part of the design; program it again\\.")))
      << second.out;
  EXPECT_NE(second.out.find("\x1b[A"), std::string::npos) << "the station's line is rewritten in place";
  EXPECT_NE(second.out.find("programming 0001: row "), std::string::npos) << second.out;
  const std::vector<LogEntry> interrupted = test::Lines(test::WholeLog(dir / "1/log"), LogResult::Interrupted);
  ASSERT_EQ(interrupted.size(), 1u);
  EXPECT_EQ(interrupted[0].extra["step"], "program");
  EXPECT_GE(interrupted[0].extra["row"].get<int>(), 1);

  const ToolRun& realtime = runs[2];
  EXPECT_EQ(realtime.code, 0) << Show(realtime);
  const std::string granted = geteuid() == 0 ? R"(SCHED_FIFO priority \d+ \(root\)|normal scheduling: root, but refused: .+)"
                                             : R"(SCHED_FIFO priority \d+ \(.+\)|normal scheduling: .+)";
  EXPECT_TRUE(std::regex_search(realtime.err, std::regex("gdsprog: sim:s: (" + granted + ")\n"))) << realtime.err;
}

}  // namespace
}  // namespace gds
