// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog's newer ways of naming things, run as a process: "-" for
// standard input and output with --from and --to, a format forced on any
// name, --dry-run leaving the chip's cells as they were, --port and -v,
// and the list of chips.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "core/design_file.h"
#include "core/design_text.h"
#include "cable/sim_cable.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "app/cli/tool_process.h"

namespace gds {
namespace {

using test::ToolOptions;
using test::Show;
using test::ToolRun;

// Each test gets a temporary folder of its own and runs gdsprog there as a separate process.
// Because the program runs inside that folder, a file written as dir / "d.gds" is named plainly
// "d.gds" in the arguments. The tests then compare the exit code, both output streams and the
// files left behind with what the design library itself produces.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  // The input is passed on as a pointer, so the string must outlive the call; the tests pass
  // locals of their own. The variables are extra environment settings for this one run, such as
  // the file that holds the simulated chip.
  ToolRun Tool(const std::vector<std::string>& args, const std::string* input = nullptr,
               const std::map<std::string, std::string>& variables = {}) {
    ToolOptions options;
    options.input = input;
    return test::RunProgram(GDS_PROGRAM, args, variables, dir.Path(), options);
  }
  // Copies by range, not as a C string, so zero bytes inside a design file are kept.
  std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
  test::TempDir dir;
};

// One design goes through each combination of stream and file. The expected bytes come from
// SavedBytes and FormatDesignText in this process, so the program's output is held against the
// library and not against an earlier run of the program.
TEST_F(Streams, DashIsStandardInputAndOutputInTheFormatGiven) {
  const Design design = test::SampleDesigns()[6].design;  // edited, 18
  const std::string gds = AsText(test::SavedBytes(design));
  const std::string text = FormatDesignText(design);
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));

  ToolRun run = Tool({"convert", "--from", "txt", "-", "out.gds"}, &text);
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(test::ReadBytes(dir / "out.gds"), test::SavedBytes(design));

  // Also covers the joined spelling --to=txt and an option standing between the two operands.
  // Standard output must hold the design and nothing else, or a pipe would pass on a damaged file.
  run = Tool({"convert", "d.gds", "--to=txt", "-"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, text);
  EXPECT_EQ(run.err, "");

  run = Tool({"convert", "--from", "gds", "--to", "gds", "-", "-"}, &gds);
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, gds) << "binary bytes pass through unchanged";

  // A format given wins over the name's extension.
  test::WriteText(dir / "text.gds", text);
  // Both names contradict their contents: text.gds holds the text form, and plain.txt must come
  // out as design file bytes.
  run = Tool({"convert", "--from", "txt", "text.gds", "--to", "gds", "plain.txt"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(test::ReadBytes(dir / "plain.txt"), test::SavedBytes(design));

  // diff takes standard input for one of its two designs.
  run = Tool({"diff", "--from", "txt", "-", "text.gds"}, &text);
  // Exit code 0 means the two designs are equal; a difference would give 5.
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "");
}

// Without --from, standard input is read as the format its content shows:
// a design file by its cell bytes, a JEDEC file by its STX, else text.
TEST_F(Streams, StandardInputWithoutFromIsReadInTheFormatOfItsContent) {
  const Design design = test::SampleDesigns()[6].design;  // edited, 18
  test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  // The JEDEC sample is made by the program itself, so this step has to succeed before the edits
  // below have anything to work on.
  ASSERT_EQ(Tool({"convert", "d.gds", "d.jed"}).code, 0);
  const std::string jed = test::ReadText(dir / "d.jed");
  // No note of the chip (--device gives it), the transmission checksum
  // "not computed", and words before STX.
  std::string bare = "made by hand\n" + jed;
  // The note must be present: without it, find gives npos and the erase below throws.
  const size_t note = bare.find("N DEVICE");
  // Removes the whole line with its newline. With the note at 40 and the newline at 60, that is 60
  // + 1 - 40 = 21 characters.
  bare.erase(note, bare.find('\n', note) + 1 - note);
  // The four digits after ETX (0x03) are the transmission checksum. Erasing the note changed the
  // bytes it sums, so the old value would no longer match. Four characters replace four, so
  // nothing after them moves.
  bare.replace(bare.find('\x03') + 1, 4, "0000");
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"design file", AsText(test::SavedBytes(design)), {}},
      {"text form", FormatDesignText(design), {}},
      {"JEDEC file", jed, {}},
      {"JEDEC file given its chip", bare, {"--device", "18"}},
  };
  // Every input describes the same design, so one expected file serves all the cases. Standard
  // error must stay empty too: recognising the format is not worth a message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"convert", "-", "out.gds"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Tool(args, &c.input);
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::ReadBytes(dir / "out.gds"), test::SavedBytes(design));
  }
}

TEST_F(Streams, StandardStreamsAndFormatsThatCannotBeUsedAreRefused) {
  test::WriteBytes(dir / "d.gds", test::SavedBytes(test::Cleared(22)));
  test::WriteText(dir / "d.txt", FormatDesignText(test::Cleared(22)));
  // Exactly 12 bytes, which the "(12 bytes" message below counts; change both together. Every case
  // is given it as standard input, including those refused before reading any.
  const std::string junk = "not a design";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Exit code 1 is for a mistake in the arguments, 2 for input whose content is not a design. A
  // --device that does not fit the input counts as the former, even when the input is standard
  // input.
  const Case cases[] = {
      // Without --from, standard input's content tells its format: text.
      {{"convert", "-", "out.txt"}, 2, "gdsprog: standard input:1: expected device"},
      {{"convert", "d.gds", "-"}, 1, "gdsprog: - (standard output) needs --to FORMAT"},
      {{"convert", "--from", "png", "-", "out.txt"}, 1, "standard input: a .png picture is written, never read"},
      {{"convert", "d.gds", "--to", "bmp", "-"}, 1, "--to must be gds, txt, jed or png (got \"bmp\")"},
      {{"convert", "--from=", "-", "out.txt"}, 1, "--from needs a value (FORMAT)"},
      {{"read", "--from", "txt", "out.txt"}, 1, "--from is for program, verify, convert, diff and gang"},
      {{"diff", "--from", "txt", "-", "-"}, 1, "diff reads standard input for one design only"},
      {{"convert", "--from", "txt", "-", "out.gds"}, 2, "standard input:1: "},
      {{"convert", "--from", "gds", "-", "out.gds"}, 2, "standard input: not a design file (12 bytes"},
      {{"program", "--device", "20", "d.gds"}, 1, "--device must be 22, 18 or 14 (got \"20\")"},
      // --device names a JEDEC file's chip: for any other input it is a mistake.
      {{"verify", "--device", "18", "d.gds"}, 1, "--device names a JEDEC input's chip, and d.gds is not one"},
      {{"convert", "--device", "18", "-", "out.gds"}, 1, "and standard input is not one"},
      {{"diff", "--device", "18", "d.gds", "d.txt"}, 1, "and neither d.gds nor d.txt is one"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args, &junk);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
    EXPECT_EQ(run.out, "");
  }
  // Checked once after the loop, since none of the refused commands may leave either output
  // behind.
  EXPECT_FALSE(FileExists(dir / "out.gds"));
  EXPECT_FALSE(FileExists(dir / "out.txt"));
}

// The chip's cells file is its whole state: a dry run leaves it byte for
// byte, and still checks the chip against the design.
TEST_F(Streams, ADryRunOpensTheCableChecksTheChipAndWritesNothing) {
  FuseImage image = FuseTemplate;
  image[3][5] = 0;
  ASSERT_TRUE(WriteCellsFile(dir / "chip.cells", image).ok());
  // Taken from the file and not from the image, so the comparison covers every byte of the file,
  // whatever its layout.
  const std::vector<uint8_t> before = test::ReadBytes(dir / "chip.cells");
  test::WriteBytes(dir / "d22.gds", test::SavedBytes(test::SampleDesigns()[1].design));
  test::WriteBytes(dir / "d14.gds", test::SavedBytes(test::Cleared(14)));
  const std::map<std::string, std::string> chip = {{"GDS_SIM_FILE", dir / "chip.cells"}};
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;  // on stdout for 0, else on stderr
  };
  // The chip is an ispGDS22, so the design for an ispGDS14 must fail with 4 even in a dry run. The
  // last case is bad usage: verify has no dry run.
  const Case cases[] = {
      {{"program", "-n", "d22.gds"}, 0, "Dry run: the chip is an ispGDS22, as d22.gds needs;"},
      {{"program", "--dry-run", "d14.gds"}, 4, "Device ID (ispGDS22) does not match current device type."},
      {{"erase", "--dry-run"}, 0, "Dry run: the chip is an ispGDS22 (ID byte 0x72); erase would erase it."},
      {{"verify", "-n", "d22.gds"}, 1, "--dry-run is for program and erase"},
  };
  // All cases share one chip file, so it is compared after each of them; that way a failure points
  // at the command that wrote.
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args, nullptr, chip);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE((c.code == 0 ? run.out : run.err).find(c.says), std::string::npos) << Show(run);
    EXPECT_EQ(test::ReadBytes(dir / "chip.cells"), before) << "the chip was written";
  }
}

TEST_F(Streams, PortNamesTheDeviceOfTheCableChosen) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // No hardware is needed: the paths do not exist, and an error that quotes the path shows that
  // --port reached the chosen cable. That is exit code 3; a malformed value, or a cable that takes
  // no port, is bad usage and gives 1.
  const Case cases[] = {
      {{"--cable", "serial", "--port", "/nonexistent/tty", "info"}, 3, "gdsprog: /nonexistent/tty: No such file"},
      {{"--cable", "ppdev", "--port", "/nonexistent/parport", "info"}, 3, "gdsprog: /nonexistent/parport: No such"},
      {{"--cable", "gpio", "--port", "/nonexistent/gpiochip", "info"}, 3, "gdsprog: /nonexistent/gpiochip: No such"},
      {{"--cable", "ftdi", "--port", "nonsense:x", "info"}, 1, "--port must be a serial number, VID:PID"},
      {{"--cable", "sim", "--port", "/dev/ttyS0", "info"}, 1, "--port is for the ppdev, ftdi, serial and gpio cables"},
      {{"--port", "/dev/ttyS0", "info"}, 1, "--port is for the ppdev, ftdi, serial and gpio cables, not auto"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
  }
  // The parallel port named replaces the search of the three bases: no
  // other port is looked at.
  const ToolRun run = Tool({"--cable", "ppdev", "--port", "/nonexistent/parport", "info"});
  // The name given has no digit after "parport", so a match could come only from the search.
  EXPECT_EQ(run.err.find("parport1"), std::string::npos) << run.err;
}

TEST_F(Streams, VerboseSaysWhatWasOpenedAndTimesEachStep) {
  ToolRun run = Tool({"-v", "info"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_NE(run.err.find("gdsprog: opened Cable: simulated ispGDS22\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("gdsprog: one read of the lines: "), std::string::npos) << run.err;
  // A step's line ends in " ms", so this pattern would match a probe step that follows another
  // timed line.
  EXPECT_EQ(run.err.find(" ms\ngdsprog: probe the cable"), std::string::npos) << "-v has no steps";
  // The second v adds the steps, and -q must not silence them. Only the start of the line is
  // compared, because the time varies.
  run = Tool({"-vv", "erase", "-q"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_NE(run.err.find("gdsprog: erase: "), std::string::npos) << run.err;
}

// diff's JSON holds the changes in the design's terms beside the text
// form's lines, and its exit code; --cells lists the image's cells.
TEST_F(Streams, DiffNamesTheChangesAndWithCellsTheCells) {
  Design a = test::Cleared(22);
  Design b = a;
  // In the matrix 0 is a connection and 1 is open, as a_byte and b_byte show below.
  b.Matrix[1][1] = 0;          // row 1, cell 14
  b.PinModes[1][0] = pmWire;
  // Sets the lowest bit of the first character. The JSON counts characters from 0, so it reports
  // this one as character 0, going from 0 to 1.
  b.IdBits[0] = 1;             // ID character 1: 0x00 -> 0x01
  test::WriteBytes(dir / "a.gds", test::SavedBytes(a));
  test::WriteBytes(dir / "b.gds", test::SavedBytes(b));
  ToolRun run = Tool({"diff", "--json", "a.gds", "b.gds"});
  ASSERT_EQ(run.code, 5) << Show(run);
  nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["exit_code"], 5);
  // Compares the whole array, so the order (crossing, pin, ID) counts and an extra change would
  // fail. The order of keys within an object does not matter.
  EXPECT_EQ(json["changes"], nlohmann::json::parse(R"([
      {"kind": "crossing", "left": {"label": "A1", "pin": 2}, "bottom": {"label": "B1", "pin": 27},
       "a": "open", "b": "connected", "a_byte": 1, "b_byte": 0},
      {"kind": "pin", "label": "B0", "pin": 28, "a": "open", "b": "wire"},
      {"kind": "id", "character": 0, "a": 0, "b": 1}])"));
  run = Tool({"diff", "--cells", "a.gds", "a.gds"});
  EXPECT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out, "");
  run = Tool({"diff", "--cells", "--json", "a.gds", "b.gds"});
  ASSERT_EQ(run.code, 5) << Show(run);
  json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["exit_code"], 5);
  EXPECT_EQ(json["same"], false);
  // Three separate edits must show at least three cells; the exact number is left open.
  EXPECT_GE(json["cells"].size(), 3u);
  run = Tool({"diff", "--cells", "a.gds", "b.gds"});
  EXPECT_EQ(run.code, 5);
  // Position 0, so the output has to begin with a cell's line, with no heading before it.
  EXPECT_EQ(run.out.find("row "), 0u) << run.out;
}

TEST_F(Streams, DevicesListsTheChipsOfTheDeviceTable) {
  ToolRun run = Tool({"devices"});
  ASSERT_EQ(run.code, 0) << Show(run);
  EXPECT_EQ(run.out,
            "ispGDS22   11 pins per side, ID byte 0x72, design file type bytes 0 1\n"
            "ispGDS18    9 pins per side, ID byte 0x71, design file type bytes 1 0\n"
            "ispGDS14    7 pins per side, ID byte 0x70, design file type bytes 0 0\n");
  run = Tool({"devices", "--json"});
  ASSERT_EQ(run.code, 0) << Show(run);
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["exit_code"], 0);
  // Must hold before the indexing below, because reading past the end of a const JSON array is
  // undefined.
  ASSERT_EQ(json["devices"].size(), 3u);
  // Entry 1 is the ispGDS18, in the same order as the text list. JSON has no hexadecimal numbers,
  // so ID byte 0x71 appears as 113.
  EXPECT_EQ(json["devices"][1], nlohmann::json::parse(R"({"name": "ispGDS18", "device_type": 18,
      "pins_per_side": 9, "id_byte": 113, "type_bytes": [1, 0]})"));
}

}  // namespace
}  // namespace gds
