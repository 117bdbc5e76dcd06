// SPDX-License-Identifier: GPL-3.0-or-later
// --json as a script relies on it: one object on one line whatever went
// wrong, with the failure said on standard error named in it; convert's
// object with what it wrote and its warnings; the cable's table name
// beside its title line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cli/tool_process.h"
#include "core/design_file.h"
#include "os/files.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::Bytes;
using test::RunTool;
using test::Show;
using test::ToolRun;

class Json : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  ToolRun Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& variables = {}) {
    return RunTool(args, variables, dir.Path());
  }
  // The one object a run printed, or a failure naming what it printed.
  static nlohmann::json Object(const ToolRun& run) {
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << Show(run);
    if (!nlohmann::json::accept(run.out)) {
      ADD_FAILURE() << "not JSON: " << Show(run);
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(run.out);
  }
  test::TempDir dir;
};

TEST_F(Json, EveryFailureIsOneObjectNamingTheCommandAndTheLineOfStandardError) {
  test::WriteBytes(dir / "d.gds", test::SavedBytes(test::Cleared(22)));
  test::WriteBytes(dir / "short.gds", Bytes(100, 0));
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
    int code;
    nlohmann::json command;
    const char* error;  // how the line of standard error begins
  };
  const Case cases[] = {
      {{"--json", "verify", "nosuch.gds"}, {}, 2, "verify", "nosuch.gds: no such file"},
      {{"diff", "--json", "d.gds", "short.gds"}, {}, 2, "diff", "short.gds: not a design file"},
      // Bad usage, before or after the option: the object still comes.
      {{"info", "--json", "--frobnicate"}, {}, 1, "info", "unknown option --frobnicate"},
      {{"--json"}, {}, 1, nullptr, "no command given"},
      {{"--json", "flash"}, {}, 1, "flash", "unknown command \"flash\""},
      {{"cables", "--json"}, {}, 1, "cables", "--json is for "},
      {{"devices", "--json"}, {{"GDS_CABLE", "usb"}}, 1, "devices", "GDS_CABLE must be"},
      // Standard output cannot hold both the design and the object.
      {{"convert", "--json", "--to", "txt", "d.gds", "-"}, {}, 1, "convert", "--json and - as the output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = Tool(c.args, c.variables);
    EXPECT_EQ(run.code, c.code) << Show(run);
    const nlohmann::json json = Object(run);
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"command", "error", "exit_code", "warnings"}));
    EXPECT_EQ(json["exit_code"], c.code);
    EXPECT_EQ(json["command"], c.command);
    ASSERT_TRUE(json["error"].is_string()) << run.out;
    const std::string error = json["error"];
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(run.err, "gdsprog: " + error + "\n") << "the same line, said once on standard error";
  }
  // Without --json a failure prints nothing on standard output.
  EXPECT_EQ(Tool({"verify", "nosuch.gds"}).out, "");
}

TEST_F(Json, ConvertTellsWhatItWroteAndItsWarnings) {
  Bytes odd = test::SavedBytes(test::SampleDesigns()[6].design);  // edited, 18
  odd[2 + 5 * 24 + 0] = 0;                                        // a template cell
  test::WriteBytes(dir / "odd.gds", odd);
  ToolRun run = Tool({"convert", "--json", "odd.gds", "out.jed"});
  ASSERT_EQ(run.code, 0) << Show(run);
  nlohmann::json json = Object(run);
  const std::string warning =
      "warning: odd.gds has 1 byte that the design cannot hold (the first at offset 122: row 5, cell 0); taken as the "
      "editor loads it";
  EXPECT_EQ(json, nlohmann::json({{"input", "odd.gds"}, {"from", "gds"}, {"output", "out.jed"}, {"to", "jed"},
                                  {"device", "ispGDS18"}, {"exit_code", 0}, {"warnings", nlohmann::json::array({warning})}}));
  EXPECT_EQ(run.err, "gdsprog: " + warning + "\n");
  run = Tool({"convert", "--json", "--to", "txt", "out.jed", "back.any"});
  ASSERT_EQ(run.code, 0) << Show(run);
  json = Object(run);
  EXPECT_EQ(json["from"], "jed");
  EXPECT_EQ(json["to"], "txt");
  EXPECT_EQ(json["warnings"], nlohmann::json::array());
  EXPECT_NE(test::ReadText(dir / "back.any").find("device ispGDS18"), std::string::npos);
}

// The commands at the chip, on the fast simulated chip: each object holds
// its outcome in the fields its command has, and only the object goes to
// standard output; a failure to reach the chip is said on standard error
// too.
TEST_F(Json, EachChipCommandTellsItsOutcome) {
  test::WriteBytes(dir / "d.gds", test::SavedBytes(test::SampleDesigns()[1].design));  // edited, 22
  const std::map<std::string, std::string> chip = {
      {"GDS_CABLE", "sim"}, {"GDS_SIM_FAST", "1"}, {"GDS_SIM_FILE", dir / "chip.cells"}};
  struct Case {
    std::vector<std::string> args;
    int code;
    nlohmann::json fields;  // among the object's
    const char* err;        // standard error
  };
  const Case cases[] = {
      {{"program", "-q", "d.gds"}, 0,
       {{"file", "d.gds"}, {"device", "ispGDS22"}, {"dry_run", false}, {"verified", true},
        {"message", "Device Verifies OK."}, {"differences", nlohmann::json::array()}, {"cable_name", "sim"},
        {"cable_found", true}, {"chip", "ispGDS22"}, {"id_byte", 0x72}},
       ""},
      {{"verify", "-q", "d.gds"}, 0, {{"verified", true}, {"id_byte", 0x72}}, ""},
      {{"read", "-q", "out.txt"}, 0,
       {{"file", "out.txt"}, {"format", "txt"}, {"device", "ispGDS22"},
        {"message", "Read the ispGDS22 into out.txt."}},
       ""},
      {{"program", "-n", "d.gds"}, 0, {{"dry_run", true}, {"chip", "ispGDS22"}}, ""},
      {{"erase", "-n"}, 0, {{"dry_run", true}, {"erased", false}, {"device", "ispGDS22"}}, ""},
      {{"erase", "-q"}, 0, {{"erased", true}, {"message", "Device erased (ispGDS22)."}}, ""},
      {{"read", "--sim-chip", "none", "none.txt"}, 4,
       {{"chip", "none"}, {"id_byte", 0xFF}, {"message", "Invalid ID. Cannot read device. Check power & connections."}},
       "gdsprog: Invalid ID. Cannot read device. Check power & connections.\n"},
      {{"program", "--cable", "none", "d.gds"}, 3,
       {{"cable", "Cable: none"}, {"cable_name", "none"}, {"cable_found", false}, {"chip", nullptr}},
       "gdsprog: No RIZ Idavavariz or ISP cable is attached.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const ToolRun run = Tool(args, chip);
    EXPECT_EQ(run.code, c.code) << Show(run);
    const nlohmann::json json = Object(run);
    EXPECT_EQ(json["exit_code"], c.code);
    EXPECT_EQ(json["warnings"], nlohmann::json::array());
    for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(json[key], value) << key;
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(test::ReadText(dir / "out.txt").rfind("# ispGDS22 design", 0), 0u);
  EXPECT_FALSE(FileExists(dir / "none.txt"));
  // What cannot give one object is refused before the cable is opened.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", "--json", "--to", "txt", "-"}, {"program", "--json", "--repeat", "d.gds"}}) {
    const ToolRun run = Tool(args, chip);
    EXPECT_EQ(run.code, 1) << Show(run);
    EXPECT_EQ(Object(run)["command"], args[0]);
  }
}

// "cable" is the title's line, "cable_name" the row of the cable table in
// use: auto's is the cable the rule took.
TEST_F(Json, TheCablesTableNameStandsBesideItsLine) {
  test::WriteBytes(dir / "d.gds", test::SavedBytes(test::Cleared(22)));
  const std::map<std::string, std::string> no_ports = {
      {"GDS_PARPORT0", ""}, {"GDS_PARPORT1", ""}, {"GDS_PARPORT2", ""}, {"GDS_SIM_FAST", "1"}};
  struct Case {
    std::vector<std::string> args;
    const char* cable;
    const char* name;
  };
  const Case cases[] = {
      {{"info", "--json"}, "Cable: simulated ispGDS22", "sim"},  // auto, with no parallel port
      {{"info", "--json", "--cable", "sim"}, "Cable: simulated ispGDS22", "sim"},
      {{"info", "--json", "--cable", "none"}, "Cable: none", "none"},
      {{"verify", "-q", "--json", "--cable", "none", "d.gds"}, "Cable: none", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const nlohmann::json json = Object(Tool(c.args, no_ports));
    EXPECT_EQ(json["cable"], c.cable);
    EXPECT_EQ(json["cable_name"], c.name);
  }
}

}  // namespace
}  // namespace gds
