// SPDX-License-Identifier: GPL-3.0-or-later
// What every command of gdsprog puts on the wire, held to references kept
// in golden/: on the simulated cable, the line levels of its wire trace in
// order; on the parallel port, every register access the backend makes
// through ppdev (a stand-in kernel with a simulated chip behind it). Each
// chip size runs info, erase, program, verify, read and check-cable on one
// chip in turn, on the virtual clock. The adapters' cables (FTDI, serial,
// GPIO), each on the fake of its library with a straight and an inverted
// map, run a Program and are held to the pin levels at the far end.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/gdsprog.h"
#include "cable/cables.h"
#include "cable/vcd_trace.h"
#include "support/design_samples.h"
#include "support/fake_cables.h"
#include "support/golden_text.h"
#include "support/ppdev_kernel.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace gds {
namespace {

const std::string kGolden = std::string(GDS_TEST_DATA_DIR) + "/golden/";

struct Command {
  const char* name;
  std::vector<std::string> args;  // FILE: the design, OUT: where a read goes
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info", {"info"}},         {"erase", {"erase"}},          {"program", {"program", "FILE"}},
      {"verify", {"verify", "FILE"}}, {"read", {"read", "OUT"}}, {"check-cable", {"check-cable"}},
  };
  return commands;
}

// The value changes of a trace in order, as "1D" (DataLine to 1), without
// the times; and whether every edge of ClockLine came at least 1 ms after
// the change of a driven line before it, and the other way round.
struct TraceLevels {
  std::vector<std::string> changes;
  std::string timing_fault;
};

TraceLevels LevelsOf(const std::string& path) {
  TraceLevels levels;
  std::ifstream in(path);
  std::string line;
  bool body = false;
  uint64_t now_us = 0, clock_us = 0, driven_us = 0;
  bool clock_seen = false, driven_seen = false;
  while (std::getline(in, line)) {
    if (!body) {
      body = line == "$enddefinitions $end";
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      now_us = std::stoull(line.substr(1));
      continue;
    }
    levels.changes.push_back(line);
    const char signal = line.back();
    if (now_us == 0) continue;  // the levels at the start
    if (signal == 'C') {
      if (driven_seen && now_us < driven_us + 1000 && levels.timing_fault.empty()) {
        levels.timing_fault = "a clock edge at " + std::to_string(now_us) + " us, too soon after a line change";
      }
      clock_us = now_us;
      clock_seen = true;
    } else if (signal == 'D' || signal == 'M') {
      if (clock_seen && now_us < clock_us + 1000 && levels.timing_fault.empty()) {
        levels.timing_fault = "a line change at " + std::to_string(now_us) + " us, too soon after a clock edge";
      }
      driven_us = now_us;
      driven_seen = true;
    }
  }
  return levels;
}

// One chip of one size and the commands run on it, each a gdsprog run of
// its own on the virtual clock, each with its own wire trace.
class Bench {
 public:
  explicit Bench(int size) : size_(size) {
    test::WriteBytes(dir_ / "d.gds", test::SavedBytes(DesignOfSize(size)));
  }

  static Design DesignOfSize(int size) {
    for (const test::SampleDesign& sample : test::SampleDesigns()) {
      if (sample.name == "edited " + std::to_string(size)) return sample.design;
    }
    return test::Cleared(static_cast<int16_t>(size));
  }

  // Runs `command` with `options`; the trace goes to TRACE.
  int Run(const Command& command, std::vector<std::string> options, const CableSeams& seams = {},
          const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> args;
    for (const std::string& arg : command.args) {
      args.push_back(arg == "FILE" ? dir_ / "d.gds" : arg == "OUT" ? dir_ / "out.gds" : arg);
    }
    args.push_back("-q");
    for (std::string& option : options) args.push_back(std::move(option));
    std::ostringstream out, err;
    CliIo io{[&environment](const char* name) -> const char* {
               const auto found = environment.find(name);
               return found != environment.end() ? found->second.c_str() : nullptr;
             },
             clock_, out, err};
    // Every command traced, check-cable included (it asks for no trace).
    const std::string trace = TracePath();
    io.make_cable = [&seams, trace](const CableChoice& choice, Timebase& time, const CableWarning& warn) {
      return WithWireTrace(MakeCableOn(seams, choice, time, warn), time, trace, warn);
    };
    std::filesystem::remove(trace);
    const int code = RunGdsprog(args, io);
    output_ = out.str() + err.str();
    return code;
  }

  // Runs `command` on the cable `make` makes, untraced.
  int RunOn(const CableMaker& make, const Command& command) {
    std::vector<std::string> args;
    for (const std::string& arg : command.args) {
      args.push_back(arg == "FILE" ? dir_ / "d.gds" : arg == "OUT" ? dir_ / "out.gds" : arg);
    }
    args.push_back("-q");
    std::ostringstream out, err;
    CliIo io{[](const char*) -> const char* { return nullptr; }, clock_, out, err};
    io.make_cable = make;
    const int code = RunGdsprog(args, io);
    output_ = out.str() + err.str();
    return code;
  }

  std::string TracePath() const { return dir_ / "trace.vcd"; }
  std::string Cells() const { return dir_ / "chip.cells"; }
  std::string Path(const std::string& name) const { return dir_ / name; }
  const std::string& Output() const { return output_; }
  test::VirtualClock& Clock() { return clock_; }

 private:
  int size_;
  test::TempDir dir_;
  test::VirtualClock clock_;
  std::string output_;
};

class SimulatedCable : public ::testing::TestWithParam<int> {};

TEST_P(SimulatedCable, EveryCommandPutsTheLevelsOfItsReferenceOnTheWire) {
  const int size = GetParam();
  Bench bench(size);
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    const int code = bench.Run(command, {"--cable", "sim", "--sim-chip", std::to_string(size), "--sim-file",
                                         bench.Cells()});
    EXPECT_EQ(code, 0) << bench.Output();
    const TraceLevels levels = LevelsOf(bench.TracePath());
    EXPECT_EQ(levels.timing_fault, "");
    EXPECT_TRUE(test::MatchesGoldenText(
        test::GoldenText(levels.changes),
        kGolden + "traces/sim-" + command.name + "-" + std::to_string(size) + ".txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SimulatedCable, ::testing::Values(22, 18, 14));

// Where nothing answers: no cable at all, and a cable without a chip.
TEST(SimulatedCableMissing, TheLevelsOfTheReference) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    int code;
  } cases[] = {
      {"none-info", {"--cable", "none"}, kExitNoCable},
      {"no-chip-info", {"--cable", "sim", "--sim-chip", "none"}, kExitChip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(22);
    EXPECT_EQ(bench.Run(Commands().front(), c.options), c.code) << bench.Output();
    EXPECT_TRUE(test::MatchesGoldenText(test::GoldenText(LevelsOf(bench.TracePath()).changes),
                                        kGolden + "traces/" + c.name + ".txt"));
  }
}

// The three parallel ports as device files the stand-in kernel answers on.
struct Parports {
  explicit Parports(Bench& bench) {
    for (int i = 0; i < 3; ++i) {
      paths[i] = bench.Path("parport" + std::to_string(i));
      std::ofstream(paths[i]).put('\0');
      paths[i] = std::filesystem::canonical(paths[i]).string();
    }
  }
  std::map<std::string, std::string> Environment() const {
    return {{"GDS_PARPORT0", paths[0]}, {"GDS_PARPORT1", paths[1]}, {"GDS_PARPORT2", paths[2]}};
  }
  CableSeams Seams(test::PpdevKernel& kernel) const {
    CableSeams seams;
    seams.ppdev = [&kernel](int fd, unsigned long request, void* argument) {
      return kernel.Call(fd, request, argument);
    };
    return seams;
  }
  std::array<std::string, 3> paths;
};

class ParallelPort : public ::testing::TestWithParam<int> {};

TEST_P(ParallelPort, EveryCommandMakesTheRegisterAccessesOfItsReference) {
  const int size = GetParam();
  Bench bench(size);
  const Parports ports(bench);
  test::PpdevKernel kernel(bench.Clock(), ports.paths, 0, size);
  const CableSeams seams = ports.Seams(kernel);
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    kernel.log.clear();
    const int code = bench.Run(command, {"--cable", "ppdev"}, seams, ports.Environment());
    EXPECT_EQ(code, 0) << bench.Output();
    EXPECT_EQ(kernel.claims, kernel.releases) << "every port claimed is released";
    EXPECT_TRUE(test::MatchesGoldenText(test::GoldenText(kernel.log),
                                        kGolden + "ppdev/" + command.name + "-" + std::to_string(size) + ".txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelPort, ::testing::Values(22, 18, 14));

// The probe walking the ports: the cable on the second, or on none; the
// trace of each (a port whose device is missing is one without the cable,
// its sets going nowhere and its inputs floating high).
TEST(ParallelPortProbe, TheRegisterAccessesOfTheReferenceWhereverTheCableIs) {
  const struct {
    const char* name;
    int cable_place;
    const char* command;
    int code;
    bool first_missing;
  } cases[] = {
      {"second-info", 1, "info", 0, false},
      {"second-read", 1, "read", 0, false},
      {"none-info", -1, "info", kExitNoCable, false},
      {"none-check-cable", -1, "check-cable", kExitNoCable, false},
      {"first-missing-info", 1, "info", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(22);
    const Parports ports(bench);
    if (c.first_missing) std::filesystem::remove(ports.paths[0]);
    test::PpdevKernel kernel(bench.Clock(), ports.paths, c.cable_place, 22);
    const CableSeams seams = ports.Seams(kernel);
    const Command* command = nullptr;
    for (const Command& each : Commands()) {
      if (std::string(each.name) == c.command) command = &each;
    }
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(bench.Run(*command, {"--cable", "ppdev"}, seams, ports.Environment()), c.code) << bench.Output();
    if (!c.first_missing) {
      EXPECT_TRUE(
          test::MatchesGoldenText(test::GoldenText(kernel.log), kGolden + "ppdev/probe-" + c.name + ".txt"));
    }
    EXPECT_TRUE(test::MatchesGoldenText(test::GoldenText(LevelsOf(bench.TracePath()).changes),
                                        kGolden + "traces/ppdev-" + c.name + ".txt"));
  }
}

// The adapters: the levels of the four driven pins at the far end, each
// change as one token ("0100": data, clock, mode, sense_out).
enum class Adapter : uint8_t { Ftdi, Serial, Gpio };

TEST(AdapterCables, AProgramPutsThePinLevelsOfItsReferenceOnTheWire) {
  const struct {
    const char* name;
    Adapter adapter;
    const char* pins;
  } cases[] = {
      {"ftdi", Adapter::Ftdi, ""},
      {"ftdi-inverted", Adapter::Ftdi, "data=~D0,clock=~D1,mode=~D2,sense_out=~D3,sense_in=~D4,reply=~D5"},
      {"serial", Adapter::Serial, ""},
      {"serial-inverted", Adapter::Serial, "data=~DTR,clock=~RTS,mode=~TXD,reply=~CTS"},
      {"gpio", Adapter::Gpio, ""},
      {"gpio-inverted", Adapter::Gpio, "data=~17,clock=~27,mode=~22,sense_out=~23,sense_in=~24,reply=~25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PinSet set = c.adapter == Adapter::Ftdi ? FtdiPins() : c.adapter == Adapter::Serial ? SerialPins() : GpioPins();
    PinMap map;
    ASSERT_TRUE(ParsePinMap(c.pins, set, map).ok());
    Bench bench(22);
    test::VirtualClock& clock = bench.Clock();
    test::WiredChip far_end(map);
    test::FtdiRecord ftdi;
    test::SerialRecord serial;
    test::GpioRecord gpio;
    const test::PassTime pass = [&clock](uint64_t until_us) {
      if (until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
    };
    CableMaker make = [&](const CableChoice&, Timebase& time, const CableWarning& warn) -> std::unique_ptr<Cable> {
      switch (c.adapter) {
        case Adapter::Ftdi:
          return std::make_unique<FtdiPort>(std::make_unique<test::FakeFtdiBus>(test::FtdiScript{}, ftdi, far_end, clock, pass),
                                            FtdiSelector{}, map, time, warn);
        case Adapter::Serial:
          return std::make_unique<OwningModemCable>(
              std::make_unique<test::FakeModemLines>(test::SerialScript{}, serial, far_end, clock, pass), warn, map);
        case Adapter::Gpio:
          return std::make_unique<GpioPort>(std::make_unique<test::FakeGpioChip>(test::GpioScript{}, gpio, far_end, clock, pass),
                                            "/dev/gpiochip0", map, warn);
      }
      return nullptr;
    };
    const size_t before = far_end.changes.size();
    EXPECT_EQ(bench.RunOn(make, Commands()[2]), 0) << bench.Output();
    for (const ChipEvent& event : far_end.Chip().Events()) EXPECT_TRUE(event.completed);
    std::vector<std::string> levels;
    for (size_t i = before; i < far_end.changes.size(); ++i) {
      std::string token;
      for (const uint8_t level : far_end.changes[i].levels) token += static_cast<char>('0' + level);
      levels.push_back(token);
    }
    EXPECT_TRUE(test::MatchesGoldenText(test::GoldenText(levels), kGolden + "adapters/" + c.name + "-program.txt"));
  }
}

}  // namespace
}  // namespace gds
