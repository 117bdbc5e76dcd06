// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog as a script meets it, run as a process: exit codes and messages
// for bad usage, files, a missing cable and the wrong chip; conversions of a
// table of designs of the three sizes; the JSON objects; and, on the
// simulated chip in real time, program then read, and a failed verify.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cable/sim_cable.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "support/design_compare.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "app/cli/commands.h"
#include "app/cli/tool_process.h"

namespace gds {
namespace {

using test::Bytes;
using test::RunTool;
using test::Show;
using test::ToolRun;

// Parses in the test process, not through gdsprog, so that a text file the tool wrote can be
// checked against a design directly. The parser fills a cleared ispGDS22 design. A parse error
// marks the test as failed but doesn't stop it: the caller still gets the design as the parser
// left it.
Design TextDesign(const std::string& text) {
  Design design = test::Cleared(22);
  const std::optional<DesignTextError> error = ParseDesignText(text, design);
  // The streamed part runs only when the expectation fails, that is, when error holds a value, so
  // reading through it here is sound even though a good text leaves it empty.
  EXPECT_FALSE(error) << error->line << ": " << error->message;
  return design;
}

// Googletest builds a new fixture for each test, so each has its own temporary folder, and files
// or chip cells from one test can't reach another. The tool runs with that folder as its working
// folder, which is why the tests pass bare names such as d.gds and the expected messages contain
// no path.
class Gdsprog : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on to write files
  // without a folder.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  // The variables apply to this one run: a second call that needs the same chip must pass them
  // again.
  ToolRun Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {}) {
    return RunTool(args, variables, dir.Path());
  }
  // Writes the design in its .gds byte form, whatever the name says, and gives back the bare name,
  // which is what a command line takes.
  std::string Put(const std::string& name, const Design& design) {
    test::WriteBytes(dir / name, test::SavedBytes(design));
    return name;
  }
  test::TempDir dir;
};

TEST_F(Gdsprog, BadUsageExits1WithALineSayingWhy) {
  Put("d.gds", test::Cleared(22));
  // The arguments of one run and a piece of text its standard error must contain.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // d.gds exists, so a refusal that names it is about the usage and not about a lost file. d.hex
  // and d.png are not written at all, and still the exit code is 1 and not the 2 of a missing
  // file: the ending of a name is judged before the file is looked for.
  const Case cases[] = {
      {{}, "no command given"},
      {{"flash", "d.gds"}, "unknown command \"flash\""},
      {{"program"}, "program takes FILE: gdsprog program FILE"},
      {{"convert", "d.gds"}, "convert takes IN OUT: gdsprog convert IN OUT"},
      {{"info", "extra"}, "info takes no arguments"},
      {{"program", "--frobnicate", "d.gds"}, "unknown option --frobnicate"},
      {{"program", "d.gds", "--cable"}, "--cable needs a value (NAME)"},
      {{"program", "d.gds", "--cable=usb"}, "--cable must be auto, sim, ppdev, ftdi, serial, gpio or none (got \"usb\")"},
      {{"program", "d.gds", "--sim-chip", "20"}, "--sim-chip must be 22, 18, 14 or none (got \"20\")"},
      {{"cables", "--json"}, "--json is for info, read, program, verify, erase, convert, diff, devices, gang, check-cable, "
                             "ledger init, ledger migrate, ledger counter add, ledger show and ledger sync"},
      {{"verify", "--repeat", "d.gds"}, "--repeat is for program"},
      {{"convert", "d.gds", "d.txt", "--labels"}, "--labels and --mono are for a .png output, not d.txt"},
      {{"info", "--mono"}, "--labels and --mono are for a .png made by read or convert"},
      {{"convert", "d.gds", "d.bin"}, "d.bin: unknown format: the name must end in .gds, .txt, .jed or .png"},
      {{"convert", "d.hex", "d.txt"}, "d.hex: unknown format: a design is read from a .gds, .txt or .jed file"},
      {{"program", "d.png"}, "d.png: a .png picture is written, never read"},
      {{"read", "chip"}, "chip: unknown format: the name must end in .gds, .txt, .jed or .png"},
      {{"cables", "extra"}, "cables takes no arguments"},
      {{"help", "program", "erase"}, "help takes [COMMAND]: gdsprog help [COMMAND]"},
      {{"help", "flash"}, "unknown command \"flash\""},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, 1) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
    // The first line break must also be the last character, so a second line, such as an added
    // usage text, fails. The check before it has already made sure that the text isn't empty.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  // A bad variable is bad usage too, named as the variable.
  const ToolRun run = Tool({"info"}, {{"GDS_CABLE", "usb"}});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "gdsprog: GDS_CABLE must be auto, sim, ppdev, ftdi, serial, gpio or none (got \"usb\")\n");
  // One that only the editor's window reads is none of gdsprog's business.
  const ToolRun windowed = Tool({"devices"}, {{"GDS_PRESENT", "opengl"}, {"GDS_SCALE", "x"}});
  EXPECT_EQ(windowed.code, 0) << Show(windowed);
  EXPECT_EQ(windowed.err, "");
}

TEST_F(Gdsprog, HelpListsEveryCommandCableAndExitCode) {
  const ToolRun run = Tool({"--help"});
  EXPECT_EQ(run.code, 0);
  // Only the presence of these words is checked, so the help can be reordered or reworded around
  // them.
  for (const char* word : {"info", "read OUT", "program FILE", "verify FILE", "erase", "convert IN OUT", "diff A B",
                           "cables", "--cable NAME", "--sim-chip", "--sim-file", "--trace", "--repeat", "--json",
                           "--labels", "--mono", "-q", "ppdev", "Exit codes"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

// help answers as --help does, and for one command (as COMMAND --help
// does) gives its usage line, its summary and exactly the flags it takes;
// neither reads the settings.
TEST_F(Gdsprog, HelpAnswersForAllCommandsOrForOne) {
  const ToolRun all = Tool({"--help"});
  ASSERT_EQ(all.code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help"}, {"--help", "--frobnicate"}, {"--help", "flash"}}) {
    // The value usb makes info exit with 1 when the settings are read, as the bad usage test
    // shows, so an exit code of 0 here proves that help came first.
    const ToolRun run = Tool(args, {{"GDS_CABLE", "usb"}});
    EXPECT_EQ(run.code, 0) << Show(run);
    // The index in the message stays within the list: for a single argument 1 % 1 is 0 and prints
    // it twice, for two arguments 1 % 2 is 1 and prints the second.
    EXPECT_EQ(run.out, all.out) << args[0] << " " << args[1 % args.size()];
  }
  // The commands and flags come from the program's own tables, so a command added there is tested
  // here without a change to this test.
  for (const Subcommand& command : Subcommands()) {
    SCOPED_TRACE(command.name);
    const ToolRun run = Tool({"help", command.name}, {{"GDS_CABLE", "usb"}});
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.err, "");
    std::string usage = std::string("Usage: gdsprog [OPTIONS] ") + command.name;
    // A command without arguments has an empty string here, and adding the space regardless would
    // leave one at the end of the expected usage line.
    if (command.arguments[0] != '\0') usage += std::string(" ") + command.arguments;
    // rfind from position 0 can match only at the start, so the usage line and the summary must be
    // the first two lines of the output.
    EXPECT_EQ(run.out.rfind(usage + "\n" + command.summary + "\n", 0), 0u) << run.out;
    for (const FlagSpec& flag : Flags()) {
      // A flag tied to no single group of commands is passed over, as the comparison below has
      // nothing to hold it against.
      if (flag.only_for == Flag::None) continue;
      // A flag counts as listed when its long or short name follows two spaces, the indent of the
      // list, so that a name inside a sentence of the help isn't taken for an entry. The short
      // name is tested for null first, since a null pointer can't be added to a string.
      const bool listed = run.out.find(std::string("  ") + flag.name) != std::string::npos ||
                          (flag.short_name != nullptr && run.out.find(std::string("  ") + flag.short_name + ", ") !=
                                                             std::string::npos);
      // This works in both directions: a flag the command takes must be listed, and a flag it
      // doesn't take must be absent.
      EXPECT_EQ(listed, command.takes.Has(flag.only_for)) << flag.name;
    }
    EXPECT_EQ(Tool({command.name, "--help"}).out, run.out);
    EXPECT_EQ(Tool({"--help", command.name}).out, run.out);
  }
}

// The listing of what this machine has (the listing itself is tested on a
// made-up device tree with the cables): every line names a cable of the
// table and its device, and a machine with nothing says so.
TEST_F(Gdsprog, CablesListsWhatTheMachineHas) {
  const ToolRun run = Tool({"cables"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // This is the line of a machine without such a port; it names no cable, so the checks below
    // don't apply to it.
    if (line.rfind("No parallel port", 0) == 0) continue;
    // The name runs up to the first space. In a line without a space, find gives npos and substr
    // takes the whole line.
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_TRUE(name == "ppdev" || name == "ftdi" || name == "serial" || name == "gpio") << line;
    EXPECT_GT(line.find_first_not_of(' ', 8), 7u) << "a device after the name: " << line;
  }
}

TEST_F(Gdsprog, UnreadableOrUnwritableFilesExit2AndLeaveNoOutput) {
  test::WriteBytes(dir / "short.gds", Bytes(100, 0));
  // The fault is on the second line, so the messages below must say bad.txt:2, which shows that
  // lines are counted from 1.
  test::WriteText(dir / "bad.txt", "device ispGDS22\npin A0 sideways\n");
  Put("d.gds", test::Cleared(18));
  // A plain open of a FIFO for reading waits until something opens it for writing, and nothing
  // does here, so a tool that didn't look at the kind of file would hang instead of exiting with
  // 2.
  mkfifo((dir / "fifo.gds").c_str(), 0600);  // must not block the reader
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", "missing.gds", "out.txt"}, "missing.gds: no such file"},
      {{"convert", "short.gds", "out.txt"}, "short.gds: not a design file (100 bytes; a design file has 386)"},
      {{"convert", "fifo.gds", "out.txt"}, "fifo.gds: is a FIFO"},
      {{"program", "bad.txt"},
       "bad.txt:2: expected a pin mode (open, buffer, inverter, vcc, gnd, wire), got \"sideways\""},
      {{"diff", "d.gds", "bad.txt"}, "bad.txt:2: expected a pin mode"},
      {{"convert", "d.gds", "no/such/folder/out.txt"}, "no/such/folder/out.txt: cannot be created"},
  };
  // Taken after the inputs are written and before the first run, so that any name added later
  // comes from the tool, be it an output or a half-written temporary file.
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, 2) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
  }
  EXPECT_EQ(dir.Names(), before) << "an output or a temporary file was left behind";
}

TEST_F(Gdsprog, WithoutACableEveryChipCommandExits3) {
  Put("d.gds", test::Cleared(22));
  // The first element spells out its type because the compiler can't deduce the type of the list
  // from bare braces; the elements after it are converted to that type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info"}, {"read", "out.gds"},
                                               {"program", "d.gds"}, {"verify", "d.gds"}, {"erase"}}) {
    const ToolRun run = Tool(args, {{"GDS_CABLE", "none"}});
    EXPECT_EQ(run.code, 3) << Show(run);
    EXPECT_NE(run.err.find("gdsprog: No RIZ Idavavariz or ISP cable is attached."), std::string::npos) << Show(run);
  }
  EXPECT_FALSE(FileExists(dir / "out.gds"));
  // The option wins over the variable.
  EXPECT_EQ(Tool({"--cable", "none", "info"}, {{"GDS_CABLE", "sim"}}).code, 3);
  // The pair is run the other way round too. With only the run before it, a tool in which none won
  // from either place would pass.
  EXPECT_EQ(Tool({"--cable", "sim", "info"}, {{"GDS_CABLE", "none"}}).code, 0);
}

TEST_F(Gdsprog, NoChipOrAChipOfAnotherSizeExits4AndTouchesNothing) {
  Put("d22.gds", test::Cleared(22));
  // This file doesn't exist when the test starts and is handed to each run as the store of the
  // simulated chip, so finding it afterwards would mean that a refused command had written the
  // chip.
  const std::string cells = dir / "chip.cells";
  struct Case {
    std::vector<std::string> args;
    const char* chip;
    const char* says;
  };
  // A design of the wrong size is refused by the size read from the chip, and the message names
  // that chip. For read and erase there is no design to compare with, so only a chip that doesn't
  // identify itself stops them, with a message of its own.
  const Case cases[] = {
      {{"program", "d22.gds"}, "18",
       "Device ID (ispGDS18) does not match current device type. d22.gds is an ispGDS22 design."},
      {{"verify", "d22.gds"}, "14", "Device ID (ispGDS14) does not match current device type."},
      {{"program", "d22.gds"}, "none", "Device ID (Unknown) does not match current device type."},
      {{"read", "out.txt"}, "none", "Invalid ID. Cannot read device. Check power & connections."},
      {{"erase"}, "none", "Invalid ID. Cannot erase device. Check power & connections."},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args, {{"GDS_SIM_CHIP", c.chip}, {"GDS_SIM_FILE", cells}});
    EXPECT_EQ(run.code, 4) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
  }
  EXPECT_FALSE(FileExists(cells)) << "the chip was written";
  EXPECT_FALSE(FileExists(dir / "out.txt"));
  const ToolRun info = Tool({"info"}, {{"GDS_SIM_CHIP", "none"}});
  EXPECT_EQ(info.code, 4);
  // The report still goes to standard output in full although the exit code is 4, so a script can
  // read what was found.
  EXPECT_EQ(info.out, "Cable: simulated, no chip\nChip: none (ID byte 0xFF)\n");
}

TEST_F(Gdsprog, ConvertRoundTripsEveryDesignOfTheTable) {
  for (const test::SampleDesign& sample : test::SampleDesigns()) {
    SCOPED_TRACE(sample.name);
    // The ending is in capitals on purpose: the format must be recognised whatever the case of the
    // letters.
    Put("d.GDS", sample.design);
    ToolRun run = Tool({"convert", "d.GDS", "d.txt"});
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.err, "") << "a file the editor writes needs no warning";
    run = Tool({"convert", "d.txt", "back.gds"});
    ASSERT_EQ(run.code, 0) << Show(run);
    // Compared as bytes, so the way through text and back must lose nothing that the design file
    // stores.
    EXPECT_EQ(test::ReadBytes(dir / "back.gds"), test::SavedBytes(sample.design));
    // The text is also parsed here and held against the sample itself, so the check doesn't rest
    // only on the tool reading back its own output.
    EXPECT_TRUE(test::SameActiveEntries(TextDesign(test::ReadText(dir / "d.txt")), sample.design));
    // The two files differ in format but hold one design, and diff compares what they hold, so it
    // prints nothing and exits with 0.
    run = Tool({"diff", "d.GDS", "d.txt"});
    EXPECT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(Gdsprog, AFileTheDesignCannotHoldConvertsAsTheEditorLoadsItWithOneWarning) {
  Design design = test::SampleDesigns()[6].design;  // edited, 18
  Bytes odd = test::SavedBytes(design);
  // A byte lies at offset 2 + row * 24 + cell: two bytes of header, then 16 rows of 24 cells, 386
  // bytes together. This one is row 13, cell 3, at offset 317.
  odd[2 + 13 * 24 + 3] = 7;  // a pin code byte: counts as 1
  // Row 5, cell 0 is at offset 2 + 120 + 0 = 122. It is changed second but comes first in the
  // file, so it is the one the warning must name.
  odd[2 + 5 * 24 + 0] = 0;   // a template cell
  // Ten bytes past the 386 are reported in words of their own and are not added to the count of 2.
  odd.resize(odd.size() + 10, 3);
  test::WriteBytes(dir / "odd.gds", odd);
  const ToolRun run = Tool({"convert", "odd.gds", "clean.gds"});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err,
            "gdsprog: warning: odd.gds has 2 bytes that the design cannot hold (the first at offset 122: row 5, "
            "cell 0) and bytes after the first 386; taken as the editor loads it\n");
  Design loaded = test::Cleared(22);
  // The expected result is what the library's own loader makes of the same odd bytes, so the tool
  // is held to that loader and not to a second list of rules written here.
  ASSERT_EQ(DecodeDesign(odd, loaded), LoadResult::Loaded);
  EXPECT_EQ(test::ReadBytes(dir / "clean.gds"), test::SavedBytes(loaded));
}

TEST_F(Gdsprog, DiffTellsTheChangedLinesAndJsonTheSame) {
  Design a = test::Cleared(22);
  // In the matrix 0 is a connection and 1 an open crossing. The indices are the A pin and the B
  // pin, so this connects A1 with B1.
  a.Matrix[1][1] = 0;
  // Copied after the crossing is set, so that the two designs differ only in the two changes that
  // follow.
  Design b = a;
  b.Matrix[1][1] = 1;
  // The first index is the side, 1 for B, and the second the pin on that side, so this is B0, pin
  // 28 on the ispGDS22.
  b.PinModes[1][0] = pmWire;
  Put("a.gds", a);
  Put("b.gds", b);
  ToolRun run = Tool({"diff", "a.gds", "b.gds"});
  EXPECT_EQ(run.code, 5);
  // A pin has a line in either mode, so its change shows as a - and a + line. An open crossing has
  // no line in the text form, so losing the connection shows as a - line alone.
  EXPECT_EQ(run.out, "--- a.gds\n+++ b.gds\n-pin 28 B0  open\n+pin 28 B0  wire\n-connect A1 B1\n");
  run = Tool({"diff", "--json", "a.gds", "b.gds"});
  EXPECT_EQ(run.code, 5);
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["same"], false);
  // Fatal, because the lines below index the array, and reading past the end of a constant JSON
  // array is undefined.
  ASSERT_EQ(json["differences"].size(), 2u);
  EXPECT_EQ(json["differences"][1]["what"], "crossing A1 B1");
  EXPECT_EQ(json["differences"][1]["a"], "connect A1 B1");
  // The opened crossing has no text line in b.gds, and JSON says so with null instead of an empty
  // string.
  EXPECT_TRUE(json["differences"][1]["b"].is_null());
}

TEST_F(Gdsprog, InfoNamesTheCableAndTheChip) {
  ToolRun run = Tool({"info"}, {{"GDS_SIM_CHIP", "14"}});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "Cable: simulated ispGDS14\nChip: ispGDS14 (ID byte 0x70)\n");
  run = Tool({"info", "--json", "--sim-chip", "18"});
  EXPECT_EQ(run.code, 0);
  // Comparing parsed objects ignores spacing and the order of the keys but still fails on a
  // missing or an extra key. The ID byte is a decimal number here: 113 is 0x71, one above the 0x70
  // of the ispGDS14.
  EXPECT_EQ(nlohmann::json::parse(run.out),
            nlohmann::json::parse(R"({"cable": "Cable: simulated ispGDS18", "cable_name": "sim", "cable_found": true,
                                      "chip": "ispGDS18", "id_byte": 113, "exit_code": 0, "warnings": []})"));
  run = Tool({"info", "--json", "--cable", "none"});
  // The object is printed even when the command fails, so a script can parse the output for this
  // exit code too.
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(nlohmann::json::parse(run.out)["cable_found"], false);
}

// In real time on the simulated chip (about 16 s): what gdsprog programs,
// it reads back as the same design, through the chip's cells file.
TEST_F(Gdsprog, ProgramThenReadGivesTheDesign) {
  const Design design = test::SampleDesigns()[11].design;  // edited, 14
  test::WriteText(dir / "d.txt", FormatDesignText(design));
  // Each run is a process of its own, so the cells file is the only thing that carries the
  // programmed chip from program to read. Both runs must be given the same file and the same chip
  // size.
  const std::map<std::string, std::string> chip = {{"GDS_SIM_CHIP", "14"}, {"GDS_SIM_FILE", dir / "chip.cells"}};
  ToolRun run = Tool({"program", "d.txt"}, chip);
  ASSERT_EQ(run.code, 0) << Show(run);
  // Standard output holds the result alone; progress goes to standard error, so a script that
  // captures the output needs no filtering.
  EXPECT_EQ(run.out, "Device Verifies OK.\n");
  // Not a terminal: plain lines of progress.
  EXPECT_NE(run.err.find("Programming Device (ispGDS14)...\n  4/16 rows, "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Verifying Device (ispGDS14)...\n"), std::string::npos) << run.err;
  run = Tool({"read", "-q", "back.txt"}, chip);
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.err, "") << "-q shows no progress";
  // The input was written by the library's formatter, so the file the tool writes can be compared
  // as text, without parsing either.
  EXPECT_EQ(test::ReadText(dir / "back.txt"), test::ReadText(dir / "d.txt"));
}

// Without a size named, an erased simulated chip becomes the chip the
// design is for, and keeps that size in its file once programmed; the fast
// cable gives the same results.
TEST_F(Gdsprog, AnErasedSimulatedChipTakesTheDesignsSizeAndKeepsIt) {
  const Design design = test::SampleDesigns()[6].design;  // edited, 18
  test::WriteText(dir / "d.txt", FormatDesignText(design));
  Put("d22.gds", test::Cleared(22));
  // No GDS_SIM_CHIP is given in this test, which leaves the size to the design at first and to the
  // cells file afterwards.
  const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / "chip.cells"}};
  ToolRun run = Tool({"--sim-fast", "program", "-q", "d.txt"}, chip);
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "Device Verifies OK.\n");
  // This run sets the speed through the variable where the others use --sim-fast, so both ways of
  // asking for it are covered.
  run = Tool({"read", "-q", "back.txt"}, {{"GDS_SIM_FILE", dir / "chip.cells"}, {"GDS_SIM_FAST", "1"}});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(test::ReadText(dir / "back.txt"), test::ReadText(dir / "d.txt"));
  // The size is now held by the file: an ispGDS22 design no longer turns the chip into an ispGDS22
  // and is refused with 4, where a blank chip would have adapted to it.
  run = Tool({"--sim-fast", "verify", "d22.gds"}, chip);
  EXPECT_EQ(run.code, 4) << Show(run);
  EXPECT_NE(run.err.find("Device ID (ispGDS18) does not match current device type."), std::string::npos) << Show(run);
  EXPECT_EQ(Tool({"--sim-fast=1", "info"}).code, 1) << "a switch takes no value";
  // The variable does take a value, such as the 1 used above, but yes is refused as bad usage
  // instead of being taken for on or off.
  EXPECT_EQ(Tool({"info"}, {{"GDS_SIM_FAST", "yes"}}).code, 1);
}

// The chip holds one design (its cells file written directly); verify of a
// file with one crossing and one pin changed names them in the design's
// terms, and --cells lists the cells that differ.
TEST_F(Gdsprog, VerifyOfAChangedFileExits5WithWhatDiffers) {
  Design design = test::Cleared(22);
  // Built before the design is changed below, so the chip holds the cleared design. Moving this
  // after the changes would make file and chip agree.
  FuseImage fuse_map = BuildFuseMap(design);
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", fuse_map).ok());
  design.Matrix[0][0] = 0;  // row 0, cell 15
  design.PinModes[0][0] = pmGnd;  // cell 21 of rows 13, 14, 15
  Put("changed.gds", design);
  const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / "chip.cells"}};
  ToolRun run = Tool({"verify", "changed.gds", "-q"}, chip);
  EXPECT_EQ(run.code, 5) << Show(run);
  // The three cells of the pin code are folded into one line about the pin, so four differing
  // cells make two differences.
  EXPECT_EQ(run.out,
            "Device FAILED verify.\n"
            "  crossing A0 (pin 1) x B0 (pin 28): connected in the file, open on the chip\n"
            "  pin 1 A0: gnd in the file, open on the chip\n");
  run = Tool({"verify", "changed.gds", "--json", "-q"}, chip);
  EXPECT_EQ(run.code, 5) << Show(run);
  nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["verified"], false);
  EXPECT_EQ(json["message"], "Device FAILED verify.");
  EXPECT_EQ(json["chip"], "ispGDS22");
  EXPECT_EQ(json["exit_code"], 5);
  // The same two differences in the same order. The crossing is a single cell and so also gives
  // its two bytes; the pin mode stands for three cells and gives only the names of the modes.
  EXPECT_EQ(json["differences"], nlohmann::json::parse(R"([
      {"kind": "crossing", "left": {"label": "A0", "pin": 1}, "bottom": {"label": "B0", "pin": 28},
       "expected": "connected", "read": "open", "expected_byte": 0, "read_byte": 1},
      {"kind": "pin", "label": "A0", "pin": 1, "expected": "gnd", "read": "open"}])"));

  run = Tool({"verify", "changed.gds", "--cells", "-q"}, chip);
  EXPECT_EQ(run.code, 5) << Show(run);
  // The same comparison cell by cell: one cell for the crossing and three for the pin, 1 + 3 = 4.
  // The pin's code reads 1, 1, 1 on the chip for open, where the file has 0, 0, 0 for gnd.
  EXPECT_EQ(run.out,
            "Device FAILED verify.\n4 cells differ:\n  row 0, cell 15: expected 0, read 1\n"
            "  row 13, cell 21: expected 0, read 1\n  row 14, cell 21: expected 0, read 1\n"
            "  row 15, cell 21: expected 0, read 1\n");
  run = Tool({"verify", "changed.gds", "--cells", "--json", "-q"}, chip);
  EXPECT_EQ(run.code, 5) << Show(run);
  json = nlohmann::json::parse(run.out);
  const nlohmann::json expected = nlohmann::json::parse(R"([
      {"row": 0, "cell": 15, "expected": 0, "read": 1},
      {"row": 13, "cell": 21, "expected": 0, "read": 1},
      {"row": 14, "cell": 21, "expected": 0, "read": 1},
      {"row": 15, "cell": 21, "expected": 0, "read": 1}])");
  EXPECT_EQ(json["differences"], expected);
}

// An ID bit byte of 2 (a design file from elsewhere) against 1: the chip
// holds the same, so diff, diff --json and verify all say so, and name the
// byte as differing only as stored; diff --bytes compares the bytes.
TEST_F(Gdsprog, AnIdBitByteOf2Against1AnswersAlikeInDiffAndVerify) {
  Design one = test::Cleared(22);
  // Set outright, so that the two values compared are known whatever a cleared design holds.
  one.IdBits[0] = 1;
  Design two = one;
  two.IdBits[0] = 2;
  Put("one.gds", one);
  Put("two.gds", two);
  const std::string stored =
      "stored only (the chip holds the same): ID bit 0 (character 1, bit 0): 2 in two.gds, 1 in one.gds\n";
  ToolRun run = Tool({"diff", "two.gds", "one.gds"});
  // A difference that is only stored is printed but doesn't count, so a script that goes by the
  // exit code sees equal designs.
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, stored);
  run = Tool({"diff", "--json", "two.gds", "one.gds"});
  EXPECT_EQ(run.code, 0) << Show(run);
  nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["same"], true);
  EXPECT_EQ(json["changes"], nlohmann::json::array());
  EXPECT_EQ(json["stored_only"], nlohmann::json::parse(R"([{"kind": "idbit", "bit": 0, "a": 2, "b": 1}])"));
  run = Tool({"diff", "--bytes", "two.gds", "one.gds"});
  EXPECT_EQ(run.code, 5) << Show(run);
  // Only the file with the 2 has a line for this bit in the text form; the 1 produces none, so
  // there is no + line to match.
  EXPECT_EQ(run.out, "--- two.gds\n+++ one.gds\n-idbit 0 2\n");
  run = Tool({"diff", "--bytes", "--json", "two.gds", "one.gds"});
  EXPECT_EQ(run.code, 5) << Show(run);
  EXPECT_EQ(nlohmann::json::parse(run.out)["same"], false);

  // The chip holds one's image.
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", BuildFuseMap(one)).ok());
  const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / "chip.cells"}, {"GDS_SIM_FAST", "1"}};
  run = Tool({"verify", "-q", "two.gds"}, chip);
  EXPECT_EQ(run.code, 0) << Show(run);
  // The chip was written from the design with a 1, and the file with a 2 still verifies. The note
  // belongs to the result and not to the progress, so -q doesn't hide it.
  EXPECT_EQ(run.out,
            "Device Verifies OK.\n"
            "  stored only (the chip holds the same): ID bit 0 (character 1, bit 0): 2 in the file, 1 on the chip\n");
  run = Tool({"verify", "-q", "--json", "two.gds"}, chip);
  EXPECT_EQ(run.code, 0) << Show(run);
  json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["verified"], true);
  // The entry has the same form as in diff, but the values are called expected and read, for file
  // and chip, in place of a and b.
  EXPECT_EQ(json["stored_only"], nlohmann::json::parse(R"([{"kind": "idbit", "bit": 0, "expected": 2, "read": 1}])"));
}

// verify --cells lists the first 8 differing cells and says how many more
// there are (--json has them all).
TEST_F(Gdsprog, VerifyCellsSaysHowManyMoreDifferAfterTheFirst8) {
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", BuildFuseMap(test::Cleared(22))).ok());
  Design design = test::Cleared(22);
  // Connects A0 with B0 up to A10 with B10, one cell in each of rows 0 to 10, so exactly 11 cells
  // differ from the blank chip.
  for (int k = 0; k < 11; ++k) design.Matrix[k][k] = 0;
  Put("d.gds", design);
  const ToolRun run = Tool({"--sim-fast", "verify", "-q", "--cells", "d.gds"}, {{"GDS_SIM_FILE", dir / "chip.cells"}});
  EXPECT_EQ(run.code, 5) << Show(run);
  EXPECT_NE(run.out.find("11 cells differ; the first:\n"), std::string::npos) << run.out;
  // Crossing k, k lies in row k, cell 15 - k, so the eighth and last cell listed is row 7, cell 8,
  // and 11 - 8 = 3 remain. Matching both lines as one string shows that nothing is listed between
  // them.
  EXPECT_NE(run.out.find("\n  row 7, cell 8: expected 0, read 1\n  and 3 more cells (--json lists them all)\n"),
            std::string::npos)
      << run.out;
}

// Ctrl+C in the middle of a batch's first chip (in real time, about 10.5 s):
// the chip is finished, the batch ends with its tally and exit code 0.
TEST_F(Gdsprog, CtrlCEndsABatchAfterTheChipInHandWithTheTally) {
  Put("d.gds", test::SampleDesigns()[1].design);
  // Calls RunTool directly, as the fixture's Tool passes nothing after the folder and this run
  // needs the two further arguments. The fast cable is left out on purpose: the chip must still be
  // in work when the interrupt arrives.
  const ToolRun run = RunTool({"program", "--repeat", "-q", "d.gds"}, {}, dir.Path(), 60, 2000);
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_NE(run.out.find("Chip 1: Device Verifies OK.\n"), std::string::npos) << run.out;
  // The tally counts one chip, so the batch neither dropped the chip in hand nor went on to a
  // second one.
  EXPECT_NE(run.out.find("Batch ended: 1 chip, 1 verified OK, 0 failed.\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace gds
