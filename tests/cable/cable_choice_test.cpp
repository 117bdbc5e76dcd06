// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the cable from the environment, and what each choice builds.
#include "cable/cables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cable_test_support.h"

namespace gds {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned function holds a reference to the map, and the pointers it hands out point into the
// map's own strings, so the map must outlive both. An absent name gives nullptr, as getenv does,
// while a name set to "" gives a pointer to an empty string; for GDS_PARPORT2 the parser treats
// the two differently.
EnvironmentLookup LookupIn(const Environment& environment) {
  return [&environment](const char* name) -> const char* {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  };
}

TEST(CableEnvironment, GoodValues) {
  const struct {
    const char* name;
    Environment environment;
    CableKind kind;
    // 0 stands for no chip, which GDS_SIM_CHIP=none gives; unset or empty gives 22.
    int sim_chip;
  } cases[] = {
      // Unset, the cable is chosen by the auto rule.
      {"nothing set", {}, CableKind::Auto, 22},
      {"empty counts as unset", {{"GDS_CABLE", ""}, {"GDS_SIM_CHIP", ""}}, CableKind::Auto, 22},
      {"sim", {{"GDS_CABLE", "sim"}}, CableKind::Sim, 22},
      {"ppdev", {{"GDS_CABLE", "ppdev"}}, CableKind::Ppdev, 22},
      {"none", {{"GDS_CABLE", "none"}}, CableKind::None, 22},
      {"chip 22", {{"GDS_SIM_CHIP", "22"}}, CableKind::Auto, 22},
      {"chip 18", {{"GDS_SIM_CHIP", "18"}}, CableKind::Auto, 18},
      {"chip 14", {{"GDS_SIM_CHIP", "14"}}, CableKind::Auto, 14},
      {"no chip", {{"GDS_SIM_CHIP", "none"}}, CableKind::Auto, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CableChoice choice;
    choice.sim_file = "left over";  // every field is set afresh
    const Status parsed = ParseCableEnvironment(LookupIn(c.environment), choice);
    // ASSERT leaves the whole test, so a row that fails to parse also keeps the rows after it from
    // running.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.sim_chip, c.sim_chip);
    EXPECT_EQ(choice.sim_file, "");
    EXPECT_EQ(choice.trace_path, "");
    EXPECT_EQ(choice.parports[0].path, "/dev/parport0");
    // Only the first port is required by default. The other two may be absent without a warning,
    // which EachChoiceDescribesItself checks on a missing optional device.
    EXPECT_FALSE(choice.parports[0].optional);
    EXPECT_EQ(choice.parports[1].path, "/dev/parport1");
    EXPECT_TRUE(choice.parports[1].optional);
    EXPECT_EQ(choice.parports[2].path, "/dev/parport2");
    EXPECT_TRUE(choice.parports[2].optional);
    EXPECT_TRUE(parsed.error().empty());
  }
}

// GDS_PARPORT1 is set to the very path it has by default, so `optional` turning false can only
// come from the variable being set, not from a changed path.
TEST(CableEnvironment, PathsAndParportOverrides) {
  const Environment environment = {{"GDS_SIM_FILE", "/tmp/chip.cells"},
                                   {"GDS_TRACE", "wire.vcd"},
                                   {"GDS_PARPORT0", "/dev/usb-odd"},
                                   {"GDS_PARPORT1", "/dev/parport1"},
                                   {"GDS_PARPORT2", ""}};
  CableChoice choice;
  ASSERT_TRUE(ParseCableEnvironment(LookupIn(environment), choice).ok());
  EXPECT_EQ(choice.sim_file, "/tmp/chip.cells");
  EXPECT_EQ(choice.trace_path, "wire.vcd");
  EXPECT_EQ(choice.parports[0].path, "/dev/usb-odd");
  // Named by the user, a device is expected to be there.
  EXPECT_FALSE(choice.parports[1].optional);
  // Unlike GDS_CABLE, an empty value here is not the same as unset: it replaces the default
  // /dev/parport2 with no path.
  EXPECT_EQ(choice.parports[2].path, "") << "set but empty: no port at 0x3BC";
}

// Values are matched exactly, with no folding of case and no trimming: "SIM" and "sim " are both
// refused. The message quotes the value, which makes a trailing space visible.
TEST(CableEnvironment, BadValuesGiveOneLine) {
  const struct {
    Environment environment;
    const char* error;
  } cases[] = {
      {{{"GDS_CABLE", "xyz"}}, "GDS_CABLE must be auto, sim, ppdev, ftdi, serial, gpio or none (got \"xyz\")"},
      {{{"GDS_CABLE", "SIM"}}, "GDS_CABLE must be auto, sim, ppdev, ftdi, serial, gpio or none (got \"SIM\")"},
      {{{"GDS_CABLE", "sim "}}, "GDS_CABLE must be auto, sim, ppdev, ftdi, serial, gpio or none (got \"sim \")"},
      {{{"GDS_SIM_CHIP", "20"}}, "GDS_SIM_CHIP must be 22, 18, 14 or none (got \"20\")"},
      {{{"GDS_SIM_CHIP", "ispGDS22"}}, "GDS_SIM_CHIP must be 22, 18, 14 or none (got \"ispGDS22\")"},
      // A typo in the chip is reported even while another cable is chosen.
      {{{"GDS_CABLE", "ppdev"}, {"GDS_SIM_CHIP", "x"}}, "GDS_SIM_CHIP must be 22, 18, 14 or none (got \"x\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    CableChoice choice;
    const Status parsed = ParseCableEnvironment(LookupIn(c.environment), choice);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(MakeCable, EachChoiceDescribesItself) {
  test::TestClock clock;
  test::TempDir dir;
  CableChoice ppdev;
  ppdev.kind = CableKind::Ppdev;
  // Nothing is created at these paths. p1 is optional and drops out silently, while p0 and p2 stay
  // in the description and give one warning each, hence 2.
  ppdev.parports = {PpdevDevice{(dir / "p0"), false}, PpdevDevice{(dir / "p1"), true},
                    PpdevDevice{(dir / "p2"), false}};
  CableChoice no_chip;
  // The kind stays at its default, which the table expects to build the simulated cable.
  no_chip.sim_chip = 0;
  CableChoice none;
  none.kind = CableKind::None;
  CableChoice sim14;
  sim14.sim_chip = 14;
  const struct {
    // The first row binds this reference to a temporary. Brace initialisation of the aggregate
    // extends that temporary's life to the life of `cases`; a constructor taking the reference
    // would leave it dangling.
    const CableChoice& choice;
    std::string description;
    bool opened;
    size_t warnings;  // a backend tries its devices when it is made
  } cases[] = {
      {CableChoice{}, "Cable: simulated ispGDS22", true, 0},
      {sim14, "Cable: simulated ispGDS14", true, 0},
      {no_chip, "Cable: simulated, no chip", true, 0},
      {none, "Cable: none", false, 0},
      // The optional device that is not there is left out; the two asked
      // for are missing, and each says so.
      {ppdev, "Cable: " + (dir / "p0") + ", " + (dir / "p2"), false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Made anew for each row, so the count below is that row's own.
    test::Warnings warnings;
    auto cable = MakeCable(c.choice, clock, warnings.Sink());
    ASSERT_NE(cable, nullptr);
    EXPECT_EQ(cable->Describe(), c.description);
    // A cable that cannot be used is still an object, never null; Opened() is what tells the two
    // apart.
    EXPECT_EQ(cable->Opened(), c.opened);
    EXPECT_EQ(warnings.lines.size(), c.warnings);
    EXPECT_EQ(cable->Identity(), "");
  }
}

TEST(MakeCable, NoneHasNoCableAnywhere) {
  test::TestClock clock;
  CableChoice none;
  none.kind = CableKind::None;
  auto cable = MakeCable(none, clock, {});
  EXPECT_EQ(cable->Places(), 1);
  // SenseOut is driven both ways because a single level could match the floating sample by chance.
  cable->Set(SenseOut, true);
  EXPECT_EQ(cable->Read(), kFloatingSample);
  cable->Set(SenseOut, false);
  EXPECT_EQ(cable->Read(), kFloatingSample);
}

TEST(MakeCable, ATraceThatCannotBeWrittenWarnsAndTheCableStillWorks) {
  test::TestClock clock;
  test::TempDir dir;
  CableChoice choice;
  // The folder is never created, so the trace file cannot be opened.
  choice.trace_path = (dir / "no-such-folder/wire.vcd");
  test::Warnings warnings;
  auto cable = MakeCable(choice, clock, warnings.Sink());
  ASSERT_EQ(warnings.lines.size(), 1u);
  // Only the path is looked for, which leaves the rest of the wording free to change.
  EXPECT_NE(warnings.lines[0].find(choice.trace_path), std::string::npos);
  EXPECT_EQ(cable->Describe(), "Cable: simulated ispGDS22");
}

}  // namespace
}  // namespace gds
