// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel-port cable through Linux's ppdev ioctls, on three emulated
// ports with the cable on the second one only, so that every command first
// meets a port without it: whole program, read and verify runs give the
// design back on the parallel port's line levels, each command holding the
// ports it opens alone and giving them back; check-cable tells a working
// cable from one without its loop or its chip; and a port another program
// holds, one the user may not open, a cable without its loop or chip and a
// port gone in the middle of a Read end the command with their one line,
// writing no file.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parport_emulation.h"
#include "support/temp_dir.h"
#include "testbed.h"
#include "whole_run.h"

namespace gds::hw {
namespace {

constexpr const char* kNoCable = "gdsprog: No RIZ Idavavariz or ISP cable is attached.\n";

PinMap Without(Line line) {
  PinMap map = ParallelCable();
  map.lines[static_cast<int>(line)].pin = kNoPin;
  return map;
}

class ParportHardware : public testing::Test {
 protected:
  struct Ports {
    Testbed* bed;
    std::array<ParportEmulation*, 3> port;
    ParportEmulation& Cable() const { return *port[1]; }
  };

  void SetUp() override {
    std::string why;
    if (!Testbed().Ok(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.ok());
    chmod(dir.Path().c_str(), 0777);
  }
  // /dev/parport0..2 on a testbed of their own, the cable wired by `cable`
  // on parport1.
  Ports Plug(const PinMap& cable) {
    beds.push_back(std::make_unique<Testbed>());
    Ports plugged{beds.back().get(), {}};
    for (int number = 0; number < 3; ++number) {
      ports.push_back(std::make_unique<ParportEmulation>(number, number == 1 ? std::optional(cable) : std::nullopt));
      plugged.port[number] = ports.back().get();
      EXPECT_TRUE(plugged.bed->Add(ports.back()->Record(), ports.back()->Node(), ports.back().get()));
    }
    return plugged;
  }
  ToolRun Gdsprog(const Ports& on, const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.folder == ".") options.folder = dir.Path();
    std::vector<std::string> with_cable = {"--cable", "ppdev"};
    with_cable.insert(with_cable.end(), args.begin(), args.end());
    return on.bed->Gdsprog(with_cable, options);
  }

  // Gone last: the testbeds' threads may still call them until they have
  // gone themselves.
  std::vector<std::unique_ptr<ParportEmulation>> ports;
  std::vector<std::unique_ptr<Testbed>> beds;
  test::TempDir dir;
};

TEST_F(ParportHardware, WholeRunWithTheCableOnTheSecondPort) {
  const Ports on = Plug(ParallelCable());
  CableUnderTest cable;
  cable.gdsprog = [this, on](const std::vector<std::string>& args) { return Gdsprog(on, args); };
  cable.far_end = [on] { return on.Cable().FarEnd(); };
  cable.wiring = ParallelCable();
  cable.folder = dir.Path();
  cable.keeps_levels = true;
  ExpectWholeRun(cable);
  // Each of the three commands claimed every port alone, with its data
  // lines driven, when its cable was made (a backend tries its devices
  // then), found the cable on parport1, and gave them all back.
  for (int number = 0; number < 3; ++number) {
    SCOPED_TRACE(on.port[number]->Node());
    const ParportEmulation::Observed seen = on.port[number]->Seen();
    const int commands = 3;
    EXPECT_EQ(seen.exclusive_claims, commands);
    EXPECT_EQ(seen.plain_claims, 0);
    EXPECT_EQ(seen.releases, commands);
    EXPECT_EQ(seen.directions, std::vector<int>(commands, 0));
    EXPECT_EQ(seen.unanswered, 0);
  }
}

TEST_F(ParportHardware, CheckCableTellsAWorkingCableFromAMissingLoopOrChip) {
  const struct {
    const char* name;
    PinMap cable;
    int code;
    std::vector<std::string> says;  // lines of its output, in order
  } cases[] = {
      {"working", ParallelCable(), 0,
       {"ok           presence loop: sense_in follows sense_out both ways (pin 8 and pin 12)",
        "ok           reply line: the reply line (pin 10) idles low and follows none of the outputs",
        "ok           chip: the chip answered 0x72: an ispGDS22"}},
      {"no loop", Without(Line::SenseIn), 3,
       {"failed       presence loop: sense_in does not follow sense_out: check the loop between pin 8 and pin 12"}},
      {"no chip", Without(Line::Reply), 4,
       {"ok           presence loop: sense_in follows sense_out both ways (pin 8 and pin 12)",
        "failed       chip: no chip answered (the ID read 0xFF, the reply line held high): check the chip's power and the "
        "data, clock and mode lines (pin 2, pin 3, pin 4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Gdsprog(Plug(c.cable), {"check-cable"});
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_EQ(run.out.rfind("Cable: /dev/parport0, /dev/parport1, /dev/parport2\n", 0), 0u) << Show(run);
    size_t at = 0;
    for (const std::string& line : c.says) {
      at = run.out.find("\n" + line + "\n", at);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << Show(run);
    }
    EXPECT_EQ(run.err, "") << "nothing but the report";
  }
}

// Each fault on ports of their own, all at once, each run bounded: a claim
// that waits for the port is killed and fails.
TEST_F(ParportHardware, FaultsEndTheCommandWithItsOneLine) {
  struct Case {
    const char* name;
    PinMap cable;
    std::function<void(const Ports&, RunOptions&)> make;  // the fault
    const char* command;
    int code;
    std::vector<std::string> err;  // how its standard error ends: one of these
    bool needs_root = false;       // to give a node to another owner and group
  };
  const std::string file = "back.txt";
  const Case cases[] = {
      {"held by another program", ParallelCable(), [](const Ports& on, RunOptions&) { on.Cable().HeldByAnotherProgram(); },
       "read", 3,
       {"gdsprog: /dev/parport1 is busy: another program has claimed it, or a driver such as lp holds the port\n" +
        std::string(kNoCable)}},
      // As Debian's udev rules make the node, for a user outside group lp;
      // the other two ports are open to everyone.
      {"no permission", ParallelCable(),
       [](const Ports& on, RunOptions& options) {
         const group* lp = getgrnam("lp");
         ASSERT_NE(lp, nullptr);
         for (int number = 0; number < 3; ++number) {
           const std::string node = on.bed->Root() + on.port[number]->Node();
           ASSERT_EQ(chmod(node.c_str(), number == 1 ? 0660 : 0666), 0);
           ASSERT_EQ(chown(node.c_str(), 0, number == 1 ? lp->gr_gid : 0), 0);
         }
         options.unprivileged = true;
       },
       "read", 3, {"gdsprog: /dev/parport1: Permission denied: add your user to group lp\n" + std::string(kNoCable)},
       true},
      {"no loop", Without(Line::SenseIn), nullptr, "read", 3, {kNoCable}},
      {"no chip", Without(Line::Reply), nullptr, "read", 4,
       {"gdsprog: Invalid ID. Cannot read device. Check power & connections.\n"}},
      {"gone in the Read", ParallelCable(),
       [](const Ports& on, RunOptions& options) {
         options.meanwhile_when = [](const std::string& err) { return err.find(" 4/16 rows") != std::string::npos; };
         options.meanwhile = [on] {
           on.Cable().Unplug();
           on.bed->Remove(on.Cable().SysPath());
         };
       },
       "read", 3,
       // Whichever access of a line change comes first.
       {"gdsprog: /dev/parport1: reading the port failed (No such device)\n" + std::string(kNoCable),
        "gdsprog: /dev/parport1: writing the port failed (No such device)\n" + std::string(kNoCable)}},
  };
  const bool root = geteuid() == 0;
  std::string skipped;
  std::vector<std::future<ToolRun>> runs;
  for (const Case& c : cases) {
    if (c.needs_root && !root) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      runs.push_back(std::async(std::launch::deferred, [] { return ToolRun{}; }));
      continue;
    }
    const Ports on = Plug(c.cable);
    const std::string folder = dir / c.name;
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0777);
    RunOptions options;
    options.folder = folder;
    options.bound_s = 20;
    if (c.make) c.make(on, options);
    runs.push_back(std::async(std::launch::async, [this, on, c, options, file] {
      return Gdsprog(on, {c.command, file}, options);
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.name);
    const ToolRun run = runs[i].get();
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_EQ(run.out, "");
    // The lines before the last ones are the progress of the rows read.
    const auto ends_so = [&run](const std::string& ending) { return run.err.ends_with(ending); };
    EXPECT_TRUE(std::any_of(c.err.begin(), c.err.end(), ends_so)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir / c.name) / file)) << "no half-read design";
  }
  if (!skipped.empty()) GTEST_SKIP() << "not root, so without the cases " << skipped;
}

}  // namespace
}  // namespace gds::hw
