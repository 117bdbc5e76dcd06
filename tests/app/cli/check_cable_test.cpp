// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog check-cable says only what it checked: each step ok, failed or
// not checked, in text and in JSON; a cable whose device cannot be opened
// (none at all, a path with nothing there, a terminal without modem lines)
// is a missing cable, exit 3, with no step that passed. The wiring faults
// themselves are found by the cable layer's tests and on emulated hardware.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pty.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/cli/tool_process.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::RunTool;
using test::Show;
using test::ToolRun;

// A pseudo-terminal: a tty that opens but has no modem lines.
struct Pty {
  Pty() { ok = openpty(&master, &slave, name, nullptr, nullptr) == 0; }
  ~Pty() {
    if (ok) {
      close(master);
      close(slave);
    }
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok = false;
  int master = -1, slave = -1;
  char name[256] = {};
};

TEST(CheckCable, ACableThatCannotBeOpenedIsMissingWithNoStepPassed) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  struct Case {
    std::vector<std::string> args;
    const char* device;  // the device step's line
  };
  const Case cases[] = {
      {{"--cable", "none"}, "device: no cable is chosen (none): name one with --cable"},
      {{"--cable", "serial", "--port", "/nonexistent/ttyUSB9"},
       "device: it could not be opened: gdsprog cables lists the devices this machine can see"},
      {{"--cable", "serial", "--port", pty.name},
       "device: it could not be opened: gdsprog cables lists the devices this machine can see"},
      {{"--cable", "gpio", "--port", "/nonexistent/gpiochip9"},
       "device: it could not be opened: gdsprog cables lists the devices this machine can see"},
      {{"--cable", "ppdev", "--port", "/nonexistent/parport9"},
       "device: it could not be opened: gdsprog cables lists the devices this machine can see"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("check-cable");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 3) << Show(run);
    const size_t first = run.out.find('\n') + 1;
    EXPECT_EQ(run.out.substr(first), std::string("failed       ") + c.device +
                                         "\nnot checked  presence loop\nnot checked  reply line\n"
                                         "not checked  pins\nnot checked  chip\n")
        << Show(run);
    // The backend says why on standard error (none has nothing to say).
    EXPECT_EQ(run.err.empty(), c.args[1] == "none") << Show(run);

    args.push_back("--json");
    const ToolRun json_run = RunTool(args);
    EXPECT_EQ(json_run.code, 3) << Show(json_run);
    ASSERT_TRUE(nlohmann::json::accept(json_run.out)) << Show(json_run);
    const nlohmann::json json = nlohmann::json::parse(json_run.out);
    EXPECT_EQ(json["exit_code"], 3);
    EXPECT_EQ(json["opened"], false);
    EXPECT_TRUE(json["id_byte"].is_null());
    ASSERT_EQ(json["steps"].size(), 5u) << json_run.out;
    EXPECT_EQ(json["steps"][0]["step"], "device");
    EXPECT_EQ(json["steps"][0]["status"], "failed");
    for (size_t i = 1; i < json["steps"].size(); ++i) EXPECT_EQ(json["steps"][i]["status"], "not checked");
    EXPECT_EQ(json["warnings"].empty(), c.args[1] == "none");
  }
}

// On the simulated cable, whose wiring is right: the steps that ran pass,
// and the pins step, which only an FTDI adapter's read-back can make, is
// said not to have been checked. A chip that does not answer is exit 4.
TEST(CheckCable, EachStepIsOkFailedOrNotCheckedInTextAndJson) {
  struct Case {
    const char* chip;
    int code;
    std::vector<std::string> statuses;  // presence loop, reply line, pins, chip
    const char* chip_line;
  };
  const Case cases[] = {
      {"18", 0, {"ok", "ok", "not checked", "ok"}, "ok           chip: the chip answered 0x71: an ispGDS18\n"},
      {"none", 4, {"ok", "ok", "not checked", "failed"},
       "failed       chip: no chip answered (the ID read 0xFF, the reply line held high): check the chip's power and "
       "the data, clock and mode lines (pin 2, pin 3, pin 4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    const std::map<std::string, std::string> cable = {{"GDS_CABLE", "sim"}, {"GDS_SIM_CHIP", c.chip}, {"GDS_SIM_FAST", "1"}};
    const ToolRun run = RunTool({"check-cable"}, cable);
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE(run.out.find("\nok           presence loop: sense_in follows sense_out both ways (pin 8 and pin 12)\n"
                           "ok           reply line: "),
              std::string::npos)
        << Show(run);
    EXPECT_NE(run.out.find("\nnot checked  pins: only an FTDI adapter's pins read back\n"), std::string::npos)
        << Show(run);
    EXPECT_TRUE(run.out.ends_with(c.chip_line)) << Show(run);

    const ToolRun json_run = RunTool({"check-cable", "--json"}, cable);
    EXPECT_EQ(json_run.code, c.code) << Show(json_run);
    ASSERT_TRUE(nlohmann::json::accept(json_run.out)) << Show(json_run);
    const nlohmann::json json = nlohmann::json::parse(json_run.out);
    EXPECT_EQ(json["cable"], run.out.substr(0, run.out.find('\n')));
    EXPECT_EQ(json["cable_name"], "sim");
    EXPECT_EQ(json["opened"], true);
    EXPECT_EQ(json["exit_code"], c.code);
    std::vector<std::string> statuses;
    for (const nlohmann::json& step : json["steps"]) statuses.push_back(step["status"]);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(json["steps"][3]["step"], "chip");
    EXPECT_EQ(json["steps"][0]["found"], "sense_in follows sense_out both ways (pin 8 and pin 12)");
  }
}

}  // namespace
}  // namespace gds
