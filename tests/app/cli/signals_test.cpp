// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C, SIGTERM and SIGHUP at several moments of program, read, verify
// and a wait for standard input, through a pipe and on a pseudo-terminal
// (where Ctrl+C is typed): each stops after the row in hand with the line
// saying what the chip holds, exits with 128 + the signal's number and
// leaves no output file. In real time on the simulated chip; the cases
// run side by side.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "os/files.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "app/cli/tool_process.h"

namespace gds {
namespace {

using test::ToolOptions;
using test::ToolRun;

struct Case {
  const char* what;
  std::vector<std::string> args;
  int after_ms;
  int signal_number;
  bool terminal;
  std::string says;  // a pattern of the line
};

TEST(Signals, StopAfterTheRowInHandAndSayWhatTheChipHolds) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  test::WriteBytes(dir / "d.gds", test::SavedBytes(test::SampleDesigns()[1].design));
  const std::string row = R"(after row ([1-9]|1[0-5]) of 16)";
  const Case cases[] = {
      {"program, programming, pipe", {"program", "d.gds"}, 1500, SIGINT, false,
       "Interrupted " + std::string() + row + ": the chip holds part of the design; program it again\\."},
      {"program, programming, terminal", {"program", "d.gds"}, 1500, SIGINT, true,
       "Interrupted " + std::string() + row + ": the chip holds part of the design; program it again\\."},
      {"program, at once, pipe", {"program", "d.gds"}, 100, SIGHUP, false,
       "Interrupted(: the chip was not changed| after row 1 of 16: the chip holds part of the design; program it again)\\."},
      {"program, its verify, pipe", {"program", "d.gds"}, 7000, SIGTERM, false,
       "Interrupted " + std::string() + row + " of the verify: the chip holds the design, not verified; verify it\\."},
      {"read, pipe", {"read", "out.gds"}, 2000, SIGHUP, false,
       "Interrupted " + std::string() + row + ": the chip was not changed; nothing was written\\."},
      {"read, terminal", {"read", "out.txt"}, 2000, SIGINT, true,
       "Interrupted " + std::string() + row + ": the chip was not changed; nothing was written\\."},
      {"verify, pipe", {"verify", "d.gds"}, 1000, SIGTERM, false,
       "Interrupted " + std::string() + row + ": the chip was not changed\\."},
      {"verify, terminal", {"verify", "d.gds"}, 3000, SIGTERM, true,
       "Interrupted " + std::string() + row + ": the chip was not changed\\."},
      {"a wait for standard input, terminal", {"convert", "--from", "txt", "-", "out.gds"}, 500, SIGINT, true,
       "Interrupted: nothing was read\\."},
  };
  std::vector<ToolRun> runs(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      const Case& c = cases[i];
      // Each case on a chip of its own.
      const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / ("chip" + std::to_string(i))}};
      ToolOptions options;
      options.bound_s = 30;
      options.terminal = c.terminal;
      options.signals = {{c.after_ms, c.signal_number}};
      runs[i] = test::RunProgram(GDS_PROGRAM, c.args, chip, dir.Path(), options);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ToolRun& run = runs[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run.code, 128 + c.signal_number) << run.out << run.err;
    const std::string said = c.terminal ? run.out : run.err;
    EXPECT_TRUE(std::regex_search(said, std::regex("gdsprog: " + c.says + "\r?\n"))) << said;
  }
  EXPECT_FALSE(FileExists(dir / "out.gds"));
  EXPECT_FALSE(FileExists(dir / "out.txt"));
}

}  // namespace
}  // namespace gds
