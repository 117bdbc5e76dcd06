// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the cables without a parallel port, seen the way the user sees
// them: whole sessions on the headless platform, with the cable chosen as
// the program chooses it (MakeCable) and the devices played at their seams.
// A device that cannot be had at start leaves every command with the
// no-cable notice; one pulled out in the middle of a Read ends that Read
// (its ID read as garbage) and leaves the next command without a cable.
// Either way standard error gets one line, with the system's message, and
// the program goes on to a normal Quit. Each case runs in a child process
// with a hard bound, so a hang fails it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "bounded_child.h"
#include "fault_session.h"
#include "cable/cables.h"
#include "pc/headless/headless_platform.h"
#include "cable/tty_modem_lines.h"
#include "sandbox.h"
#include "support/fake_cables.h"
#include "support/screen_probe.h"

namespace gds::test {
namespace {

constexpr int kBoundMs = 20'000;

// What the devices at the seams do.
struct Devices {
  FtdiScript ftdi;
  SerialScript serial;
  GpioScript gpio;
};

// Runs the program on the cable `kind`, chosen as the program chooses it,
// its devices played by `devices`. Returns the broken expectations.
std::string RunSession(CableKind kind, const Devices& devices, const std::vector<Step>& steps,
                       const std::string& reason) {
  HeadlessPlatform platform;
  const PassTime pass = [&platform](uint64_t until_us) {
    if (until_us > platform.NowUs()) platform.DelayMs(static_cast<uint32_t>((until_us - platform.NowUs() + 999) / 1000));
  };
  CableChoice choice;
  choice.kind = kind;
  WiredChip far_end(CableTypeOf(kind).pins().defaults);
  FtdiRecord ftdi;
  SerialRecord serial;
  GpioRecord gpio;
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(devices.ftdi, ftdi, far_end, platform, pass); };
  seams.serial = [&](const std::string&) -> Result<std::unique_ptr<ModemLines>> {
    return std::unique_ptr<ModemLines>(std::make_unique<FakeModemLines>(devices.serial, serial, far_end, platform, pass));
  };
  seams.gpio = [&] { return std::make_unique<FakeGpioChip>(devices.gpio, gpio, far_end, platform, pass); };
  auto port = MakeCableOn(seams, choice, platform, [&platform](std::string_view line) {
    platform.ConsoleWriteLine(line, ConsoleStream::Error);
  });
  return RunFaultSession(platform, *port, steps, "", reason);
}

struct CableFault {
  const char* name;
  CableKind kind;
  Devices devices;
  std::vector<Step> (*steps)();
  const char* reason;  // in the line on standard error
};

void PrintTo(const CableFault& fault, std::ostream* out) { *out << fault.name; }

Devices FtdiThat(FtdiFailure failure, const char* text) {
  Devices devices;
  devices.ftdi.open_status = {failure, text};
  return devices;
}

// After the set-up (the idle levels and the six bursts that find the
// clock), `transfers` more: then gone.
Devices FtdiPulledAfter(int transfers) {
  Devices devices;
  devices.ftdi.fail_after_transfers = 7 + transfers;
  return devices;
}

Devices SerialPulledAfter(int calls) {
  Devices devices;
  devices.serial.fail_after_calls = calls;
  return devices;
}

Devices GpioWith(GpioScript script) {
  Devices devices;
  devices.gpio = script;
  return devices;
}

class CableFaultTest : public testing::TestWithParam<CableFault> {};

TEST_P(CableFaultTest, CommandsEndAndStandardErrorSaysWhyOnce) {
  const CableFault& fault = GetParam();
  const ChildOutcome outcome =
      RunBounded([&] { return RunSession(fault.kind, fault.devices, fault.steps(), fault.reason); }, kBoundMs, false);
  ASSERT_NE(outcome.end, ChildOutcome::End::TimedOut) << "the session did not end within " << kBoundMs << " ms";
  ASSERT_NE(outcome.end, ChildOutcome::End::Crashed) << "the session died of signal " << outcome.signal;
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CableFaultTest,
    testing::Values(
        CableFault{"FtdiDenied", CableKind::Ftdi, FtdiThat(FtdiFailure::Denied, "Access denied"), NoCableEverywhere,
                   "install contrib/udev/70-gdsedit-ftdi.rules"},
        CableFault{"FtdiBusy", CableKind::Ftdi, FtdiThat(FtdiFailure::Busy, "Resource busy"), NoCableEverywhere,
                   "it is busy: another program holds it"},
        // The Read's probe, its ID read's probe and two ID bits.
        CableFault{"FtdiPulledOut", CableKind::Ftdi, FtdiPulledAfter(6), FailsDuringTheFirstRead,
                   "the adapter stopped answering (No such device (it may have been disconnected))"},
        // The Read's probes and ID, then two rows.
        CableFault{"FtdiPulledOutInTheRows", CableKind::Ftdi, FtdiPulledAfter(4 + 8 + 48),
                   GoesDuringTheRowsOfTheFirstRead,
                   "the adapter stopped answering (No such device (it may have been disconnected))"},
        CableFault{"GpioPulledOutInTheRows", CableKind::Gpio, GpioWith({.fail_after_calls = 800}),
                   GoesDuringTheRowsOfTheFirstRead, "/dev/gpiochip0: "},
        // The first probe, the ID read's probe and three ID bits: 8 line
        // calls each way and eight reads a bit.
        CableFault{"SerialPulledOut", CableKind::Serial, SerialPulledAfter(60), FailsDuringTheFirstRead,
                   "/dev/ttyUSB0: "},
        CableFault{"GpioLineBusy", CableKind::Gpio, GpioWith({.busy_offset = 24}), NoCableEverywhere,
                   "/dev/gpiochip0 line 24 (sense_in) is busy: another program or a driver holds it"},
        CableFault{"GpioChipDenied", CableKind::Gpio, GpioWith({.open_error = EACCES}), NoCableEverywhere,
                   "/dev/gpiochip0: Permission denied"},
        CableFault{"GpioPulledOut", CableKind::Gpio, GpioWith({.fail_after_calls = 60}), FailsDuringTheFirstRead,
                   "/dev/gpiochip0: "}),
    [](const testing::TestParamInfo<CableFault>& fault) { return std::string(fault.param.name); });

// A serial port of group dialout, as Debian's udev rules make them, opened
// by a user outside it: the line names the group to join.
TEST(SerialPortFaults, NoPermissionNamesTheGroup) {
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a node of another group";
  Sandbox box;
  ASSERT_TRUE(box.ok());
  const std::string path = (box.Work() / "ttyUSB0").string();
  std::ofstream(path).put('\n');
  ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  chmod(box.Base().c_str(), 0755);
  chmod(box.Work().c_str(), 0755);
  const ChildOutcome outcome = RunBounded(
      [&path] {
        const Result<std::unique_ptr<ModemLines>> result = OpenTtyModemLines(path);
        if (result.ok()) return std::string("opened\n");
        const std::string expected = path + ": Permission denied: add your user to group dialout";
        return result.error() == expected ? std::string() : "said \"" + result.error() + "\", not \"" + expected + "\"\n";
      },
      kBoundMs, true);
  if (outcome.end == ChildOutcome::End::NotStarted) GTEST_SKIP() << "cannot run a process as user nobody here";
  ASSERT_EQ(outcome.end, ChildOutcome::End::Finished);
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

}  // namespace
}  // namespace gds::test
