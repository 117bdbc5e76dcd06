// SPDX-License-Identifier: GPL-3.0-or-later
// The editor ended from outside (a signal, the display lost) in the middle
// of a Program, on every kind of cable: the chip operation stops at the end
// of its row, the cable is given back, and only then does the program end
// as it ends from anywhere else: the unsaved design in a recovery file, the
// exit code of the cause. The cables are the program's own backends, their
// devices played at their seams; the time base of the headless platform is
// the one that ends. Each case runs in a child process with a hard bound,
// so that a crash (an end request thrown again inside a destructor ends in
// std::terminate) or a hang fails the case.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "bounded_child.h"
#include "cable/cables.h"
#include "cable/sim_cable.h"
#include "pc/headless/headless_platform.h"
#include "support/fake_cables.h"
#include "support/ppdev_kernel.h"
#include "support/temp_dir.h"

namespace gds::test {
namespace {

constexpr int kBoundMs = 30'000;

// The platform of the session, asked to end when its clock reaches a given
// time: whoever reads the clock then (a cable inside a command) meets the
// end in its next wait.
class EndingPlatform : public HeadlessPlatform {
 public:
  uint64_t NowUs() override {
    const uint64_t now_us = HeadlessPlatform::NowUs();
    if (!asked_ && now_us >= end_at_us) {
      asked_ = true;
      RequestEnd(cause, cause == EndCause::Signal ? SIGTERM : 0);
    }
    return now_us;
  }

  uint64_t end_at_us = ~uint64_t{0};
  EndCause cause = EndCause::Signal;

 private:
  bool asked_ = false;
};

struct EndCase {
  const char* name;
  CableKind kind;
  EndCause cause;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// In the child, in `folder`: a pin clicked (the design changed), then
// Program with YES; the end comes three seconds into the wire's work, in
// the rows. Returns the broken expectations, one a line.
std::string RunSession(const EndCase& c, const std::string& folder) {
  if (chdir(folder.c_str()) != 0) return "cannot enter the folder\n";
  EndingPlatform platform;
  platform.cause = c.cause;
  // The fakes' devices take their time on the platform's clock, and never
  // throw: an end that comes meanwhile is met by the cable's next wait.
  const PassTime pass = [&platform](uint64_t until_us) {
    if (until_us > platform.NowUs()) {
      static_cast<void>(platform.WaitMs(static_cast<uint32_t>((until_us - platform.NowUs() + 999) / 1000)));
    }
  };
  CableChoice choice;
  choice.kind = c.kind;
  choice.sim_chip = 22;
  const std::string parport = folder + "/parport0";
  std::ofstream(parport).put('\0');
  choice.parports = {PpdevDevice{std::filesystem::canonical(parport).string(), false}, PpdevDevice{}, PpdevDevice{}};
  const PinMap map = CableTypeOf(c.kind).pins != nullptr ? CableTypeOf(c.kind).pins().defaults : PinMap{};
  WiredChip far_end(map);
  FtdiRecord ftdi;
  SerialRecord serial;
  GpioRecord gpio;
  PpdevKernel kernel(platform, {choice.parports[0].path, "", ""}, 0, 22);
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(FtdiScript{}, ftdi, far_end, platform, pass); };
  seams.serial = [&](const std::string&) -> Result<std::unique_ptr<ModemLines>> {
    return std::unique_ptr<ModemLines>(std::make_unique<FakeModemLines>(SerialScript{}, serial, far_end, platform, pass));
  };
  seams.gpio = [&] { return std::make_unique<FakeGpioChip>(GpioScript{}, gpio, far_end, platform, pass); };
  seams.ppdev = [&kernel](int fd, unsigned long request, void* argument) { return kernel.Call(fd, request, argument); };
  std::string failures;
  auto cable = MakeCableOn(seams, choice, platform, [&failures](std::string_view line) {
    failures += "the cable said: " + std::string(line) + "\n";
  });
  platform.end_at_us = platform.NowUs() + 3'000'000;
  auto ctx = std::make_unique<AppContext>(platform, *cable);
  platform.Queue(Click(50, 15));  // left pin 0: a change
  platform.Queue(ClickProgram());
  platform.Queue(ClickYes());
  int code = -1;
  try {
    code = RunProgram(*ctx, CommandLine{});
  } catch (const ScriptEnded&) {
    failures += "the program went on after the end\n";
  }
  const int expected = c.cause == EndCause::Signal ? 128 + SIGTERM : kDisplayLostExitCode;
  if (code != expected) failures += "exit code " + std::to_string(code) + ", not " + std::to_string(expected) + "\n";
  if (ctx->cable_turn.Held()) failures += "the cable was not given back\n";
  int recovered = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    recovered += entry.path().filename().string().starts_with("gdsedit-recovered-");
  }
  if (recovered != 1) failures += std::to_string(recovered) + " recovery files\n";
  bool said = false;
  for (const std::string& line : platform.ConsoleErr()) said = said || line.starts_with("Unsaved changes written to ");
  if (!said) failures += "standard error does not name the recovery file\n";
  // The rows begun were finished: no execution of the chip was cut short.
  const std::vector<ChipEvent>& events =
      c.kind == CableKind::Ppdev ? std::vector<ChipEvent>{} : far_end.Chip().Events();
  for (const ChipEvent& event : events) {
    if (!event.completed) failures += "an execution of row " + std::to_string(event.row) + " was cut short\n";
  }
  return failures;
}

class EndedFromOutside : public testing::TestWithParam<EndCase> {};

TEST_P(EndedFromOutside, ACommandInTheRowsEndsWithTheRecoveryFileAfterTheCableIsGivenBack) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const ChildOutcome outcome = RunBounded([&] { return RunSession(GetParam(), dir.Path()); }, kBoundMs, false);
  ASSERT_NE(outcome.end, ChildOutcome::End::TimedOut) << "the session did not end within " << kBoundMs << " ms";
  ASSERT_NE(outcome.end, ChildOutcome::End::Crashed) << "the session died of signal " << outcome.signal;
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

INSTANTIATE_TEST_SUITE_P(
    Cables, EndedFromOutside,
    testing::Values(EndCase{"Ftdi", CableKind::Ftdi, EndCause::Signal},
                    EndCase{"FtdiDisplayLost", CableKind::Ftdi, EndCause::DisplayLost},
                    EndCase{"Serial", CableKind::Serial, EndCause::Signal},
                    EndCase{"Gpio", CableKind::Gpio, EndCause::Signal},
                    EndCase{"ParallelPort", CableKind::Ppdev, EndCause::Signal},
                    EndCase{"Simulated", CableKind::Sim, EndCause::Signal}),
    [](const testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace gds::test
