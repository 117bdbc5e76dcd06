// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog run as a process against what comes from outside: names and file
// contents holding control characters, bytes that are not UTF-8 and
// megabytes of rubbish; inputs that are FIFOs, devices and folders; outputs
// that cannot be written, a full disk and a reader gone; options given
// empty; and two programs writing one hard-linked file at once. Every case
// with its message and exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/tool_process.h"
#include "core/design_text.h"
#include "os/text.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::RunTool;
using test::StdoutTo;
using test::Show;
using test::ToolRun;

// What a terminal may be sent: lines of valid UTF-8 without a control
// character, none of them long.
void ExpectSafeForATerminal(const std::string& text) {
  EXPECT_TRUE(IsValidUtf8(text)) << text;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "a raw control byte " << int{byte} << " in " << text;
  }
  EXPECT_LT(text.size(), 1000u) << "echoed whole";
}

class OutsideInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  ToolRun Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {},
               StdoutTo to = StdoutTo::File) {
    return RunTool(args, variables, dir.Path(), 60, -1, to);
  }
  void Put(const std::string& name, const Design& design) { test::WriteBytes(dir / name, test::SavedBytes(design)); }
  test::TempDir dir;
};

TEST_F(OutsideInput, MessagesShowWhatTheyQuoteEscapedAndCut) {
  test::WriteText(dir / "title.txt", "device ispGDS22\npin A0 \x1b]0;PWNED\x07\x1b[2J\n");
  test::WriteText(dir / "long.txt", "device ispGDS22\npin A0 " + std::string(500'000, 'x') + "\n");
  mkfifo((dir / "fifo.gds").c_str(), 0600);
  symlink("/dev/null", (dir / "device.txt").c_str());
  mkdir((dir / "folder.gds").c_str(), 0755);
  const std::string mode_list = "expected a pin mode (open, buffer, inverter, vcc, gnd, wire), got ";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"convert", "title.txt", "out.gds"}, {}, 2,
       "gdsprog: title.txt:2: " + mode_list + "\"\\x1b]0;PWNED\\x07\\x1b[2J\"\n"},
      {{"convert", "long.txt", "out.gds"}, {}, 2,
       "gdsprog: long.txt:2: " + mode_list + "\"" + std::string(60, 'x') + "\xE2\x80\xA6\"\n"},
      {{"convert", "\x1b[2Jx.gds", "out.txt"}, {}, 2, "gdsprog: \\x1b[2Jx.gds: no such file\n"},
      {{"convert", "\xFF.gds", "out.txt"}, {}, 2, "gdsprog: \\xff.gds: no such file\n"},
      {{"convert", "\xC2\x9B" "1m.gds", "out.txt"}, {}, 2, "gdsprog: \\x9b1m.gds: no such file\n"},
      // A FIFO, a device, a folder: the editor's words for them.
      {{"convert", "fifo.gds", "out.txt"}, {}, 2, "gdsprog: fifo.gds: is a FIFO\n"},
      {{"program", "device.txt"}, {}, 2, "gdsprog: device.txt: is a device\n"},
      {{"diff", "folder.gds", "fifo.gds"}, {}, 2, "gdsprog: folder.gds: is a directory\n"},
      {{"--cable", "serial", "info"}, {{"GDS_SERIAL", "/tmp/\x1b[2J"}}, 3,
       "gdsprog: /tmp/\\x1b[2J: No such file or directory (no serial port there: is the adapter plugged in?)\n"
       "gdsprog: No RIZ Idavavariz or ISP cable is attached.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ToolRun run = Tool(c.args, c.variables);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_EQ(run.err, c.err);
    ExpectSafeForATerminal(run.err);
    ExpectSafeForATerminal(run.out);
  }
}

// Names that are not UTF-8 go out as U+FFFD, with their bytes in hex
// beside them; the object is whole JSON whatever the outcome.
TEST_F(OutsideInput, JsonIsValidForAnyName) {
  Put("\xFF.gds", test::Cleared(22));
  Put("b.gds", test::Cleared(22));
  const std::string replaced = "\xEF\xBF\xBD.gds";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
    int code;
    const char* field;  // the name's field, with "_bytes" beside it
    std::string value;
    std::string hex;
  };
  const Case cases[] = {
      {{"diff", "--json", "\xFF.gds", "b.gds"}, {}, 0, "a", replaced, "ff2e676473"},
      {{"verify", "--json", "--sim-chip", "none", "\xFF.gds"}, {}, 4, "file", replaced, "ff2e676473"},
      {{"--cable", "serial", "--json", "info"}, {{"GDS_SERIAL", "/tmp/\xFF"}}, 3, "cable",
       "Cable: /tmp/\xEF\xBF\xBD", "4361626c653a202f746d702fff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun run = Tool(c.args, c.variables);
    EXPECT_EQ(run.code, c.code) << Show(run);
    ASSERT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json[c.field], c.value);
    EXPECT_EQ(json[std::string(c.field) + "_bytes"], c.hex);
  }
  // A name that is UTF-8 has no hex beside it.
  const nlohmann::json plain = nlohmann::json::parse(Tool({"diff", "--json", "b.gds", "b.gds"}).out);
  EXPECT_FALSE(plain.contains("a_bytes"));
}

// Output that never arrived is a failure; a reader that stopped reading
// (`| head`) is not, and nothing is said.
TEST_F(OutsideInput, OutputThatCannotBeWrittenIsOneLineAndExitCode2) {
  Design other = test::Cleared(22);
  other.Matrix[1][1] = 0;
  Put("a.gds", test::Cleared(22));
  Put("b.gds", other);
  const std::string full = "gdsprog: standard output: writing failed: No space left on device\n";
  struct Case {
    std::vector<std::string> args;
    StdoutTo to;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"info", "--json"}, StdoutTo::FullDisk, 2, full},
      {{"info"}, StdoutTo::FullDisk, 2, full},
      {{"diff", "a.gds", "b.gds"}, StdoutTo::FullDisk, 2, full},
      {{"--help"}, StdoutTo::FullDisk, 2, full},
      {{"diff", "a.gds", "b.gds"}, StdoutTo::ClosedPipe, 5, ""},
      {{"info", "--json"}, StdoutTo::ClosedPipe, 0, ""},
      {{"info"}, StdoutTo::File, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " to " + std::to_string(static_cast<int>(c.to)));
    const ToolRun run = Tool(c.args, {}, c.to);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_EQ(run.err, c.err);
  }
}

// An output that cannot be written is refused before the chip is read,
// which takes seconds, and before an input is read.
TEST_F(OutsideInput, AnOutputThatCannotBeWrittenIsRefusedBeforeAnyWork) {
  Put("d.gds", test::Cleared(22));
  mkdir((dir / "folder.gds").c_str(), 0755);
  mkdir((dir / "folder.txt").c_str(), 0755);
  mkfifo((dir / "fifo.txt").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"read", "folder.gds"}, "gdsprog: folder.gds: cannot be created: is a directory\n"},
      {{"read", "fifo.txt"}, "gdsprog: fifo.txt: cannot be created: is a FIFO\n"},
      {{"read", "no/such/out.gds"}, "gdsprog: no/such/out.gds: cannot be created: No such file or directory\n"},
      {{"read", "d.gds/out.gds"}, "gdsprog: d.gds/out.gds: cannot be created: Not a directory\n"},
      {{"convert", "missing.gds", "folder.txt"}, "gdsprog: folder.txt: cannot be created: is a directory\n"},
  };
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = Tool(c.args, {{"GDS_SIM_FILE", dir / "chip.cells"}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the chip was read first";
    EXPECT_EQ(run.code, 2) << Show(run);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(dir.Names(), before);
}

TEST_F(OutsideInput, AnOptionGivenEmptyIsBadUsageAndAnEmptyVariableIsUnset) {
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--cable=", "info"}, "gdsprog: --cable needs a value (NAME); see gdsprog --help\n"},
           {{"--cable", "", "info"}, "gdsprog: --cable needs a value (NAME); see gdsprog --help\n"},
           {{"--sim-file=", "info"}, "gdsprog: --sim-file needs a value (FILE); see gdsprog --help\n"},
           {{"info", "--trace="}, "gdsprog: --trace needs a value (FILE.vcd); see gdsprog --help\n"},
           {{"--sim-chip=", "info"}, "gdsprog: --sim-chip needs a value (SIZE); see gdsprog --help\n"},
       }) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 1) << Show(run);
    EXPECT_EQ(run.err, err);
  }
  const ToolRun run = Tool({"info"}, {{"GDS_CABLE", ""}, {"GDS_SIM_FILE", ""}, {"GDS_TRACE", ""}, {"GDS_SIM_CHIP", ""}});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "Cable: simulated ispGDS22\nChip: ispGDS22 (ID byte 0x72)\n");
}

// A backup a killed write in place left is named, with its time, by the
// next program that loads or writes the file, however it writes it; it
// stays for the user, whatever the writes that follow.
TEST_F(OutsideInput, ABackupAKilledWriteLeftIsNamedByTheNextProgram) {
  Put("d.gds", test::Cleared(14));
  test::WriteText(dir / "d.txt", FormatDesignText(test::Cleared(22)));
  test::WriteText(dir / ".d.txt.old", "the design before the killed write\n");
  const timespec killed_at[2] = {{1612325106, 0}, {1612325106, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / ".d.txt.old").c_str(), killed_at, 0), 0);
  const std::map<std::string, std::string> utc = {{"TZ", "UTC"}};
  const std::string said =
      "gdsprog: An interrupted save left the old design in " + dir.Path() + "/.d.txt.old (2021-02-03 04:05:06)\n";
  ToolRun run = Tool({"diff", "d.txt", "d.gds"}, utc);
  EXPECT_EQ(run.code, 5) << Show(run);
  EXPECT_EQ(run.err, said);
  run = Tool({"convert", "d.gds", "d.txt"}, utc);
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, said);
  EXPECT_EQ(test::ReadText(dir / ".d.txt.old"), "the design before the killed write\n") << "not the user's to lose";
  // Written in place (a hard link), with a backup of its own, which goes
  // once the file is whole.
  ASSERT_EQ(link((dir / "d.txt").c_str(), (dir / "e.txt").c_str()), 0);
  Put("d.gds", test::Cleared(18));
  run = Tool({"convert", "d.gds", "d.txt"}, utc);
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, said);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"d.gds", "d.txt", "e.txt", ".d.txt.old"}));
  EXPECT_EQ(test::ReadText(dir / "e.txt"), FormatDesignText(test::Cleared(18)));
  EXPECT_EQ(test::ReadText(dir / ".d.txt.old"), "the design before the killed write\n");
}

// Two programs converting into one hard-linked file at once, round after
// round: it always holds one design whole, under both names.
TEST_F(OutsideInput, TwoConvertsAtOnceIntoAHardLinkedFileTakeTurns) {
  const Design big = test::SampleDesigns()[4].design;
  const Design small = test::Cleared(14);
  ASSERT_NE(FormatDesignText(big).size(), FormatDesignText(small).size());
  Put("big.gds", big);
  Put("small.gds", small);
  test::WriteText(dir / "out.txt", "old\n");
  ASSERT_EQ(link((dir / "out.txt").c_str(), (dir / "other.txt").c_str()), 0);
  const std::set<std::string> names = dir.Names();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    ToolRun first, second;
    std::thread one([&] { first = Tool({"convert", "big.gds", "out.txt"}); });
    std::thread two([&] { second = Tool({"convert", "small.gds", "out.txt"}); });
    one.join();
    two.join();
    EXPECT_EQ(first.code, 0) << Show(first);
    EXPECT_EQ(second.code, 0) << Show(second);
    const std::string now = test::ReadText(dir / "out.txt");
    EXPECT_TRUE(now == FormatDesignText(big) || now == FormatDesignText(small)) << now;
    EXPECT_EQ(test::ReadText(dir / "other.txt"), now);
    ASSERT_EQ(dir.Names(), names);
  }
}

}  // namespace
}  // namespace gds
