// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the real parallel-port backend (ppdev), seen the way the user
// sees them: in a whole session on the headless platform the device
// commands end with the no-cable notice, the reason is written once to
// standard error, and the program goes on to a normal Quit.
//
// Each case runs in a child process that must end within a hard bound, so
// a hang (a claim that waits for the port, say) or a crash fails the case
// instead of stopping the test run. The machine has no parallel port:
// - missing device and device node without a driver: real files;
// - no permission: a device node of group lp, opened as user nobody (root
//   ignores permission bits);
// - busy, and a port that fails part-way: the backend's ioctl calls are
//   answered by a stand-in for the kernel, as the kernel answers them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>  // the request codes the stand-in for the kernel answers
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "pc/headless/headless_platform.h"
#include "isp/cable.h"
#include "cable/ppdev_port.h"
#include "bounded_child.h"
#include "fault_session.h"
#include "sandbox.h"
#include "support/screen_probe.h"

namespace gds::test {
namespace {

constexpr int kBoundMs = 20'000;  // a session here takes milliseconds

// --- a stand-in for the kernel's side of the ppdev calls

// One parallel port as ppdev presents it. `busy`: another driver or program
// has the port, so an exclusive claim is refused at once (ENXIO) while a
// plain claim would wait until the port is free, here for ever.
// `fail_after`: after this many register accesses every call fails with
// EIO, as when the port's adapter goes away. Until then a cable is
// attached: status bit 5 (sense_in) follows data bit 6 (sense_out), status
// bit 6 (the reply) reads low.
struct KernelPort {
  bool busy = false;
  int fail_after = -1;

  bool exclusive = false;
  bool claimed = false;
  int accesses = 0;
  uint8_t data = 0;

  int Call(unsigned long request, void* argument) {
    auto fail = [](int error) {
      errno = error;
      return -1;
    };
    if (request == PPEXCL) {
      if (claimed) return fail(EBUSY);
      exclusive = true;
      return 0;
    }
    if (request == PPCLAIM) {
      if (busy && exclusive) return fail(ENXIO);
      while (busy) pause();  // waits for a port that never comes free
      claimed = true;
      return 0;
    }
    if (!claimed) return fail(EINVAL);
    if (request == PPRELEASE) {
      claimed = false;
      return 0;
    }
    if (request == PPDATADIR) return 0;
    if (fail_after >= 0 && accesses++ >= fail_after) return fail(EIO);
    uint8_t& byte = *static_cast<uint8_t*>(argument);
    switch (request) {
      case PPWDATA:
        data = byte;
        return 0;
      case PPRDATA:
        byte = data;
        return 0;
      case PPRSTATUS:
        byte = (data & 0x40) != 0 ? 0x20 : 0;
        return 0;
      case PPWCONTROL:
        return 0;
      case PPRCONTROL:
        byte = 0;
        return 0;
      default:
        return fail(ENOTTY);
    }
  }
};

// --- the session

// Runs the program on a ppdev backend for device 0 at `path`: every step,
// then Quit. Returns the broken expectations, one a line.
std::string RunSession(const std::string& path, Ioctl ioctl, const std::vector<Step>& steps,
                       const std::string& reason) {
  HeadlessPlatform platform;
  PpdevPort port({PpdevDevice{path, false}, PpdevDevice{"", false}, PpdevDevice{"", false}},
                 [&platform](std::string_view line) { platform.ConsoleWriteLine(line, ConsoleStream::Error); },
                 std::move(ioctl));
  return RunFaultSession(platform, port, steps, path, reason);
}

// --- the cases

struct PortFault {
  const char* name;
  // Makes the device in `folder`; returns its path, or "" to skip the case.
  std::string (*make_device)(const Sandbox& box, std::string& skip_reason);
  bool as_nobody;     // open it as an unprivileged user (when run as root)
  KernelPort kernel;  // answers the ioctls when the device is a stand-in
  bool stand_in;
  std::vector<Step> (*steps)();
  const char* reason;  // in the warning
};

void PrintTo(const PortFault& fault, std::ostream* out) { *out << fault.name; }

// A device node of the parallel-port driver's major number: there is no
// driver behind it on this machine, as on one without the ppdev module.
std::string MakeParportNode(const Sandbox& box, mode_t mode, std::string& skip_reason) {
  const std::string path = (box.Work() / "parport0").string();
  constexpr unsigned kParportMajor = 99;
  if (mknod(path.c_str(), S_IFCHR | mode, makedev(kParportMajor, 0)) != 0) {
    skip_reason = "cannot make device nodes here (" + std::string(std::strerror(errno)) + ")";
    return "";
  }
  chmod(path.c_str(), mode);
  return path;
}

std::string MissingDevice(const Sandbox& box, std::string&) { return (box.Work() / "parport0").string(); }

std::string NodeWithoutDriver(const Sandbox& box, std::string& skip_reason) {
  return MakeParportNode(box, 0660, skip_reason);
}

// As Debian's udev rules make it: root's, group lp, no access for others.
std::string NodeOfGroupLp(const Sandbox& box, std::string& skip_reason) {
  const group* lp = getgrnam("lp");
  if (lp == nullptr) {
    skip_reason = "no group lp";
    return "";
  }
  const std::string path = MakeParportNode(box, 0660, skip_reason);
  if (path.empty()) return "";
  if (chown(path.c_str(), 0, lp->gr_gid) != 0) {
    skip_reason = "cannot give the node to group lp";
    return "";
  }
  // The unprivileged user must reach the node itself.
  chmod(box.Base().c_str(), 0755);
  chmod(box.Work().c_str(), 0755);
  return path;
}

// A real descriptor for the stand-in to answer on.
std::string OpenableDevice(const Sandbox&, std::string&) { return "/dev/null"; }


class PortFaultTest : public testing::TestWithParam<PortFault> {};

TEST_P(PortFaultTest, CommandsSayNoCableAndStandardErrorSaysWhy) {
  const PortFault& fault = GetParam();
  Sandbox box;
  ASSERT_TRUE(box.ok());
  std::string skip_reason;
  const std::string path = fault.make_device(box, skip_reason);
  if (path.empty()) GTEST_SKIP() << skip_reason;
  const bool switch_user = fault.as_nobody && geteuid() == 0;

  const ChildOutcome outcome = RunBounded(
      [&] {
        Ioctl ioctl;
        if (fault.stand_in) {
          auto kernel = std::make_shared<KernelPort>(fault.kernel);
          ioctl = [kernel](int, unsigned long request, void* argument) { return kernel->Call(request, argument); };
        }
        return RunSession(path, ioctl, fault.steps(), fault.reason);
      },
      kBoundMs, switch_user);

  if (outcome.end == ChildOutcome::End::NotStarted) GTEST_SKIP() << "cannot run a process as user nobody here";
  ASSERT_NE(outcome.end, ChildOutcome::End::TimedOut) << "the session did not end within " << kBoundMs << " ms";
  ASSERT_NE(outcome.end, ChildOutcome::End::Crashed) << "the session died of signal " << outcome.signal;
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PortFaultTest,
    testing::Values(
        PortFault{"MissingDevice", MissingDevice, false, {}, false, NoCableEverywhere, "No such file or directory"},
        PortFault{"NodeWithoutDriver", NodeWithoutDriver, false, {}, false, NoCableEverywhere,
                  "no parallel port there, or the ppdev module is not loaded"},
        PortFault{"NoPermission", NodeOfGroupLp, true, {}, false, NoCableEverywhere,
                  "Permission denied: add your user to group lp"},
        PortFault{"Busy", OpenableDevice, false, KernelPort{.busy = true}, true, NoCableEverywhere, " is busy: "},
        // 20 accesses: past the first probe of the cable, inside the ID read.
        PortFault{"FailsPartWay", OpenableDevice, false, KernelPort{.fail_after = 20}, true, FailsDuringTheFirstRead,
                  " the port failed (Input/output error)"}),
    [](const testing::TestParamInfo<PortFault>& fault) { return std::string(fault.param.name); });

}  // namespace
}  // namespace gds::test
