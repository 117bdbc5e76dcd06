// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages against the tables the programs are built from: every
// subcommand of gdsprog in gdsprog(1)'s synopsis with its arguments and
// only flags it takes, the option lists of both pages equal to the option
// tables, and gdsedit(1)'s settings equal to the settings table. Then the
// answers that come before any work: --version of both programs, gdsedit's
// help without a display and its unknown option.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/command_line.h"
#include "app/settings.h"
#include "app/cli/tool_process.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

// The lines of a section, from ".SH NAME" to the next ".SH".
std::vector<std::string> Section(const std::string& page, const std::string& name) {
  std::istringstream lines(test::ReadText(std::string(GDS_SOURCE_DIR) + "/docs/" + page));
  std::vector<std::string> section;
  bool in = false;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      in = line == ".SH " + name;
      continue;
    }
    if (in) section.push_back(line);
  }
  EXPECT_FALSE(section.empty()) << page << " has no " << name;
  return section;
}

std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  return std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
}

// The option spellings on a line: --name and -x.
std::set<std::string> OptionsOn(const std::string& line) {
  std::set<std::string> found;
  const std::string plain = Plain(line);
  const std::regex option(R"((^|[\s\[("|,])(--?[A-Za-z][A-Za-z-]*))");
  for (auto it = std::sregex_iterator(plain.begin(), plain.end(), option); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// The options a page's OPTIONS section lists: the lines that follow .TP.
std::set<std::string> ListedOptions(const std::string& page) {
  std::set<std::string> listed;
  const std::vector<std::string> lines = Section(page, "OPTIONS");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    for (const std::string& option : OptionsOn(lines[i + 1])) listed.insert(option);
  }
  return listed;
}

const FlagSpec* FlagSpelt(const std::string& spelling) {
  for (const FlagSpec& flag : Flags()) {
    if (spelling == flag.name || (flag.short_name != nullptr && spelling == flag.short_name)) return &flag;
  }
  return nullptr;
}

TEST(Manual, GdsprogsSynopsisHasEveryCommandWithItsArgumentsAndFlags) {
  std::vector<std::string> synopsis = Section("gdsprog.1", "SYNOPSIS");
  for (std::string& line : synopsis) line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  size_t command_lines = 0;
  for (const std::string& line : synopsis) {
    if (line.find("[\\fIOPTIONS\\fR] \\fB") != std::string::npos) ++command_lines;
  }
  EXPECT_EQ(command_lines, Subcommands().size()) << "a command line in the synopsis for each command, no other";
  for (const Subcommand& command : Subcommands()) {
    SCOPED_TRACE(command.name);
    const std::string marker = std::string("[\\fIOPTIONS\\fR] \\fB") + command.name + "\\fR";
    const auto line = std::find_if(synopsis.begin(), synopsis.end(),
                                   [&](const std::string& l) { return l.find(marker) != std::string::npos; });
    ASSERT_NE(line, synopsis.end()) << "not in the synopsis";
    std::istringstream words(command.arguments);
    std::string word;
    size_t from = 0;
    while (words >> word) {
      // An argument that may be left out stands in brackets: [\fICOMMAND\fR].
      std::erase(word, '[');
      std::erase(word, ']');
      const size_t at = line->find("\\fI" + word + "\\fR", from);
      EXPECT_NE(at, std::string::npos) << "argument " << word;
      from = at == std::string::npos ? from : at;
    }
    for (const std::string& option : OptionsOn(*line)) {
      const FlagSpec* flag = FlagSpelt(option);
      ASSERT_NE(flag, nullptr) << option << " is no flag";
      EXPECT_TRUE(flag->only_for == Flag::None || command.takes.Has(flag->only_for)) << option << " not taken";
    }
  }
}

TEST(Manual, OptionListsAreTheOptionTables) {
  std::set<std::string> gdsprog;
  for (const FlagSpec& flag : Flags()) {
    gdsprog.insert(flag.name);
    if (flag.short_name != nullptr) gdsprog.insert(flag.short_name);
  }
  for (const SettingOption& option : SettingOptions()) gdsprog.insert(option.option);
  EXPECT_EQ(ListedOptions("gdsprog.1"), gdsprog);

  std::set<std::string> gdsedit = {"--"};
  for (const EditorOption& option : EditorOptions()) {
    gdsedit.insert(option.name);
    gdsedit.insert(option.short_name);
  }
  std::set<std::string> listed = ListedOptions("gdsedit.1");
  listed.insert("--");  // a .TP of its own, which the option pattern does not take
  EXPECT_EQ(listed, gdsedit);
  std::string synopsis;
  for (const std::string& line : Section("gdsedit.1", "SYNOPSIS")) synopsis += Plain(line) + "\n";
  for (const EditorOption& option : EditorOptions()) EXPECT_NE(synopsis.find(option.name), std::string::npos);
}

TEST(Manual, GdseditsSettingsAreTheSettingsTable) {
  std::set<std::string> listed;
  const std::regex variable(R"(GDS_[A-Z0-9_]+)");
  for (const std::string& line : Section("gdsedit.1", "ENVIRONMENT")) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), variable); it != std::sregex_iterator(); ++it) {
      listed.insert(it->str());
    }
  }
  std::set<std::string> table;
  for (const SettingVariable& setting : SettingVariables()) table.insert(setting.name);
  EXPECT_EQ(listed, table);
}

// --- the answers before any work, from the programs as processes

std::string RunFor(const char* program, const std::vector<std::string>& args, int& code) {
  const test::ToolRun run = test::RunProgram(program, args, {}, ".");
  code = run.code;
  return run.out;
}

TEST(Versions, BothProgramsPrintTheProjectsVersionAndCommit) {
  const std::regex line(R"((gdsprog|gdsedit) 1\.0\.0( \(g[0-9a-f]+(-dirty)?\))?\n)");
  for (const char* program : {GDS_PROGRAM, GDS_EDITOR_PROGRAM}) {
    for (const char* option : {"--version", "-V"}) {
      int code = -1;
      const std::string out = RunFor(program, {option}, code);
      EXPECT_EQ(code, 0) << program << " " << option;
      EXPECT_TRUE(std::regex_match(out, line)) << out;
      EXPECT_NE(out.find(std::string(program).find("gdsprog") != std::string::npos ? "gdsprog" : "gdsedit"),
                std::string::npos);
    }
  }
}

TEST(GdseditOptions, HelpNeedsNoDisplayAndAnUnknownOptionIsOneLine) {
  for (const char* option : {"--help", "-h"}) {
    const test::ToolRun run = test::RunProgram(GDS_EDITOR_PROGRAM, {option}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, ".");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Usage: gdsedit"), std::string::npos);
    EXPECT_NE(run.out.find("GDS_CABLE"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  const test::ToolRun run = test::RunProgram(GDS_EDITOR_PROGRAM, {"--frobnicate"}, {{"DISPLAY", ""}}, ".");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "gdsedit: unknown option --frobnicate; see gdsedit --help\n");
}

}  // namespace
}  // namespace gds
