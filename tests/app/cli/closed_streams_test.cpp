// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog and gdsedit started with standard descriptors closed (`<&-`,
// `>&-`, `2>&-`): a closed input or output is a failure said in one line,
// never a wait for ever, and no file the program opens takes a closed
// stream's number and gets what was meant for the stream.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "app/cli/tool_process.h"
#include "core/design_text.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::ToolOptions;
using test::Show;
using test::ToolRun;

TEST(ClosedStreams, GdsprogSaysAClosedStreamFailedAndKeepsItsFilesApart) {
  const Design design = test::SampleDesigns()[6].design;
  const std::string text = FormatDesignText(design);
  const std::string no_output = "gdsprog: standard output: writing failed: Bad file descriptor\n";
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
    int code;
    std::string err;  // when standard error is open
    std::map<std::string, std::string> files;  // what the folder holds afterwards, besides d.gds
  };
  const Case cases[] = {
      {{0}, {"convert", "--from", "jed", "-", "out.gds"}, 2, "gdsprog: standard input: reading failed\n", {}},
      {{0}, {"diff", "--from", "txt", "-", "d.gds"}, 2, "gdsprog: standard input: reading failed\n", {}},
      {{1}, {"convert", "d.gds", "--to", "txt", "-"}, 2, no_output, {}},
      {{1}, {"devices"}, 2, no_output, {}},
      // Nothing goes to the closed output: no failure.
      {{1}, {"convert", "d.gds", "out.txt"}, 0, "", {{"out.txt", text}}},
      {{0, 1, 2}, {"convert", "d.gds", "out.txt"}, 0, "", {{"out.txt", text}}},
      {{2}, {"convert", "missing.gds", "out.txt"}, 2, "", {}},
  };
  for (const Case& c : cases) {
    std::string closed;
    for (const int fd : c.closed) closed += " " + std::to_string(fd);
    SCOPED_TRACE(c.args[0] + " with" + closed + " closed");
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
    ToolOptions options;
    options.closed = c.closed;
    options.bound_s = 10;
    const ToolRun run = test::RunProgram(GDS_PROGRAM, c.args, {}, dir.Path(), options);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_EQ(run.err, c.err);
    std::map<std::string, std::string> files = c.files;
    const test::Bytes saved = test::SavedBytes(design);
    files["d.gds"] = std::string(saved.begin(), saved.end());
    std::map<std::string, std::string> found;
    for (const std::string& name : dir.Names()) found[name] = test::ReadText(dir / name);
    EXPECT_EQ(found, files);
  }
}

// With every standard descriptor closed, the first files a program opens
// would take their numbers, and its messages would go into them: here
// the wire trace, and the lines -vv (gdsprog) and GDS_VERBOSE (gdsedit)
// write to standard error.
TEST(ClosedStreams, AFileOpenedLaterNeverGetsAStreamsText) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
    int code;
    bool ended_by_signal;  // gdsedit runs until SIGTERM ends it
  };
  const Case cases[] = {
      {GDS_PROGRAM, {"--trace", "t.vcd", "-vv", "erase"}, {}, 2, false},
      {GDS_EDITOR_PROGRAM,
       {},
       {{"GDS_TRACE", "t.vcd"}, {"GDS_VERBOSE", "1"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}},
       128 + SIGTERM,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    ToolOptions options;
    options.closed = {0, 1, 2};
    if (c.ended_by_signal) options.signals.push_back({1000, SIGTERM});
    const ToolRun run = test::RunProgram(c.program, c.args, c.variables, dir.Path(), options);
    EXPECT_EQ(run.code, c.code) << Show(run);
    const std::string trace = test::ReadText(dir / "t.vcd");
    EXPECT_EQ(trace.rfind("$version", 0), 0u) << trace.substr(0, 200);
    for (const char* line : {"gdsprog:", "Window:"}) EXPECT_EQ(trace.find(line), std::string::npos) << trace;
  }
}

TEST(ClosedStreams, GdseditWithItsOutputClosedCannotShowItsVersion) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ToolOptions options;
  options.closed = {1};
  for (const char* option : {"--version", "--help"}) {
    const ToolRun run = test::RunProgram(GDS_EDITOR_PROGRAM, {option}, {}, dir.Path(), options);
    EXPECT_EQ(run.code, 1) << option << "\n" << Show(run);
  }
}

}  // namespace
}  // namespace gds
