// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages against the tables the programs are built from: every
// subcommand of gdsprog in gdsprog(1)'s synopsis with its arguments and
// only flags it takes, the option lists of both pages equal to the option
// tables, both pages' settings equal to the settings table, and their
// cables and --port equal to the cable table's rows. Then the answers that
// come before any work: --version of both programs, gdsedit's help without
// a display and its unknown option.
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
#include "cable/cables.h"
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
  for (const SettingVariable& setting : SettingVariables()) {
    if (!setting.gdsprog_only) table.insert(setting.name);
  }
  EXPECT_EQ(listed, table);
}

// The text of the .TP entry in `section` whose tag line holds `tag`, its
// lines joined with spaces, without the page's markup.
std::string Entry(const std::string& page, const std::string& section, const std::string& tag) {
  const std::vector<std::string> lines = Section(page, section);
  std::string text;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP" || Plain(lines[i + 1]).find(tag) == std::string::npos) continue;
    for (size_t j = i + 1; j < lines.size() && lines[j] != ".TP" && lines[j].rfind(".SH", 0) != 0; ++j) {
      text += (text.empty() ? "" : " ") + Plain(lines[j]);
    }
    break;
  }
  EXPECT_NE(text, "") << page << " has no entry " << tag;
  return text;
}

// "a, b or c" (or "and") as its names.
std::vector<std::string> ListedNames(const std::string& list) {
  std::vector<std::string> names;
  const std::regex separator(R"(\s*(,|\bor\b|\band\b)\s*)");
  for (auto it = std::sregex_token_iterator(list.begin(), list.end(), separator, -1);
       it != std::sregex_token_iterator(); ++it) {
    if (it->length() > 0) names.push_back(it->str());
  }
  return names;
}

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const CableType& type : CableTypes()) names.emplace_back(type.name);
  return names;
}

TEST(Manual, BothPagesNameTheCablesOfTheTableInItsOrder) {
  // gdsedit(1): each cable a .B line of GDS_CABLE's entry, its words after it.
  std::vector<std::string> gdsedit;
  const std::vector<std::string> lines = Section("gdsedit.1", "ENVIRONMENT");
  const auto entry = std::find(lines.begin(), lines.end(), ".B GDS_CABLE");
  ASSERT_NE(entry, lines.end());
  for (auto line = entry + 1; line != lines.end() && *line != ".TP"; ++line) {
    if (line->rfind(".B ", 0) == 0) gdsedit.push_back(line->substr(3));
  }
  EXPECT_EQ(gdsedit, TableNames());

  // gdsprog(1): "The cable: auto (...), sim (...), ... or none. Default: ..."
  const std::string cable = std::regex_replace(Entry("gdsprog.1", "OPTIONS", "--cable \""), std::regex(R"(\([^)]*\))"), "");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(cable, list, std::regex(R"(The cable: ([^.]*)\.)"))) << cable;
  EXPECT_EQ(ListedNames(list[1]), TableNames());
}

TEST(Manual, GdsprogsPortIsTheRowsPorts) {
  const std::string port = Entry("gdsprog.1", "OPTIONS", "--port \"");
  std::set<std::string> named;
  const std::regex variable(R"(GDS_[A-Z0-9_]+)");
  for (auto it = std::sregex_iterator(port.begin(), port.end(), variable); it != std::sregex_iterator(); ++it) {
    if (it->str() != "GDS_CABLE") named.insert(it->str());
  }
  std::vector<std::string> portless;
  for (const CableType& type : CableTypes()) {
    SCOPED_TRACE(type.name);
    if (type.port.variable == nullptr) {
      portless.emplace_back(type.name);
      continue;
    }
    // The parallel port's is told as the device that replaces the search
    // of its places, which its row empties.
    if (named.erase(type.port.variable) == 0) {
      EXPECT_FALSE(type.port.emptied.empty()) << "not named";
    }
  }
  EXPECT_TRUE(named.empty()) << "no cable's port: " << *named.begin();
  std::smatch bad;
  ASSERT_TRUE(std::regex_search(port, bad, std::regex(R"(Bad usage with the (.*) cables\.)"))) << port;
  EXPECT_EQ(ListedNames(bad[1]), portless);
}

// Every variable gdsprog reads is in gdsprog(1)'s list of them.
TEST(Manual, GdsprogsSettingsAreTheSettingsTable) {
  std::string text;
  for (const std::string& line : Section("gdsprog.1", "ENVIRONMENT")) text += Plain(line) + " ";
  std::set<std::string> listed;
  const std::regex variable(R"((GDS_[A-Z_]*?)(\d?)(\.\.GDS_[A-Z_]*?(\d))?\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), variable); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!m[3].matched) {
      listed.insert(m[1].str() + m[2].str());
      continue;
    }
    for (char n = m[2].str()[0]; n <= m[4].str()[0]; ++n) listed.insert(m[1].str() + n);  // GDS_PARPORT0..GDS_PARPORT2
  }
  std::set<std::string> table;
  for (const SettingVariable& setting : SettingVariables()) {
    if (!setting.window_only) table.insert(setting.name);
  }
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
