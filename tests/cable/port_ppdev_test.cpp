// SPDX-License-Identifier: GPL-3.0-or-later
// The ppdev backend: its register accesses under the link (the probe over
// the three ports, the read-modify-write that keeps the bits the cable does
// not use, the ports left at 0), on a stand-in for the kernel's side of
// ppdev; where there is no parallel port, a backend that acts as a port
// without the cable, says why once, and never waits; and a port that fails
// once it is claimed has gone, which a command must not take for a chip
// that answers with every input high.
#include "cable/ppdev_port.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "isp/link.h"
#include "cable_test_support.h"
#include "support/ppdev_kernel.h"

namespace gds {
namespace {

// Three ports as device files that the stand-in kernel answers on.
class PpdevTest : public ::testing::Test {
 protected:
  PpdevTest() {
    for (int i = 0; i < 3; ++i) {
      paths[i] = dir / ("parport" + std::to_string(i));
      std::ofstream(paths[i]).put('\0');
      paths[i] = std::filesystem::canonical(paths[i]).string();
    }
  }
  PpdevPort Port() {
    return PpdevPort({PpdevDevice{paths[0], false}, PpdevDevice{paths[1], false}, PpdevDevice{paths[2], false}},
                     warnings.Sink(), [this](int fd, unsigned long request, void* argument) {
                       return kernel->Call(fd, request, argument);
                     });
  }

  test::TempDir dir;
  std::array<std::string, 3> paths;
  test::TestClock clock;
  std::unique_ptr<test::PpdevKernel> kernel;
  test::Warnings warnings;
  // The kernel's side of the three ports, the cable at `cable_place` (-1:
  // none) with a chip of `chip` pins.
  void Kernel(int cable_place, int chip) { kernel = std::make_unique<test::PpdevKernel>(clock, paths, cable_place, chip); }
};

TEST_F(PpdevTest, EveryPortIsClaimedWhenTheBackendIsMadeAndReleasedWhenItGoes) {
  Kernel(0, 22);
  {
    PpdevPort port = Port();
    EXPECT_EQ(kernel->claims, 3);
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(port.Places(), 3);
    EXPECT_TRUE(kernel->log.empty()) << "no register is touched before the first command";
  }
  EXPECT_EQ(kernel->releases, 3);
  EXPECT_TRUE(warnings.lines.empty());
}

TEST_F(PpdevTest, ProbeWithNoCableTriesEveryBaseAndClearsTheLast) {
  // An empty port's status reads 0xFF: sense_in looks set at first, but
  // does not drop when sense_out does.
  Kernel(-1, 0);
  PpdevPort port = Port();
  IspLink link{&port, &clock};
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(link.place, 2);
  std::vector<std::string> expected;
  for (const char* place : {"0", "1", "2"}) {
    for (const char* access : {"r00", "w40", "sff", "r40", "w00", "sff"}) expected.push_back(place + std::string(access));
  }
  expected.push_back("2w00");  // data and control of the port settled on
  expected.push_back("2c00");
  EXPECT_EQ(kernel->log, expected);
  EXPECT_EQ(clock.NowUs(), 0u) << "the probe has no waits";
}

TEST_F(PpdevTest, ProbeFindsTheCableOnTheSecondPortAndLeavesTheFirstAsItsTestDid) {
  // 0x378 is a real port without the cable (its sense_in reads 0); the
  // cable hangs on 0x278. Both data registers start with bits of others.
  Kernel(1, 22);
  kernel->Preset(0, 0x81);
  kernel->Preset(1, 0x81);
  kernel->status = [](int place, uint8_t data) -> uint8_t {
    return place == 1 && (data & 0x40) != 0 ? 0x20 : 0x00;
  };
  PpdevPort port = Port();
  IspLink link{&port, &clock};
  EXPECT_TRUE(ProbeCable(link));
  EXPECT_EQ(link.place, 1);
  EXPECT_EQ(kernel->Data(0), 0xC1) << "a rejected base keeps SenseOut as its test left it";
  EXPECT_EQ(kernel->Data(1), 0x00);
  EXPECT_EQ(kernel->log, (std::vector<std::string>{"0r81", "0wc1", "0s00", "1r81", "1wc1", "1s20", "1rc1", "1w81",
                                                  "1s00", "1w00", "1c00"}));
}

TEST_F(PpdevTest, ProbeRejectsASenseInStuckHigh) {
  // A status bit that reads 1 whatever SenseOut does is not the loop; the
  // test leaves SenseOut cleared on that base.
  Kernel(-1, 0);
  kernel->status = [](int, uint8_t) -> uint8_t { return 0x20; };
  PpdevPort port = Port();
  IspLink link{&port, &clock};
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(kernel->Data(0), 0x00);
}

TEST_F(PpdevTest, EveryLineChangeKeepsTheDataBitsTheCableDoesNotUse) {
  // Bits 3, 4, 5 and 7 belong to nobody: every line change must leave them.
  Kernel(0, 22);
  PpdevPort port = Port();
  kernel->Preset(0, 0xB8);
  IspLink link{&port, &clock};
  FuseRow row{};
  for (int k = 0; k < kFuseCells; k += 3) row[k] = 1;
  ShiftRowIn(link, row);
  IdleStep(link);
  int writes = 0;
  for (const std::string& access : kernel->log) {
    if (access[1] != 'w') continue;
    ++writes;
    EXPECT_EQ(std::stoi(access.substr(2), nullptr, 16) & 0xB8, 0xB8) << access;
  }
  EXPECT_GT(writes, 100);
  // And each is a read of the register, then the write of it changed.
  ASSERT_EQ(kernel->log.size(), static_cast<size_t>(2 * writes));
  for (size_t i = 0; i < kernel->log.size(); i += 2) EXPECT_EQ(kernel->log[i][1], 'r') << i;
}

// The path is a std::string because it is built at run time from the temporary folder. The reason
// is only a fragment to search for, not the whole warning.
struct Case {
  const char* name;
  std::string path;
  const char* reason;  // in the warning
};

TEST(PpdevPort, ADeviceThatCannotBeUsedIsAPortWithoutTheCable) {
  test::TempDir dir;
  const Case cases[] = {
      {"missing", (dir / "parport0"), "No such file or directory"},
      {"not a parallel port", "/dev/null", "not a parallel-port device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Warnings warnings;
    PpdevPort port({PpdevDevice{c.path, false}, PpdevDevice{"", false}, PpdevDevice{"", false}}, warnings.Sink());
    test::TestClock clock;
    IspLink link{&port, &clock};
    EXPECT_FALSE(port.Opened());
    EXPECT_FALSE(ProbeCable(link));
    EXPECT_FALSE(ProbeCable(link));
    EXPECT_EQ(port.Read(), kFloatingSample);
    ASSERT_EQ(warnings.lines.size(), 1u) << "one warning, when it was made";
    EXPECT_EQ(warnings.lines[0].rfind(c.path, 0), 0u) << warnings.lines[0];
    EXPECT_NE(warnings.lines[0].find(c.reason), std::string::npos) << warnings.lines[0];
    EXPECT_EQ(port.Describe(), "Cable: " + c.path);
  }
}

TEST(PpdevPort, OptionalDevicesThatAreNotThereAreLeftOutQuietly) {
  test::TempDir dir;
  test::Warnings warnings;
  PpdevPort port({PpdevDevice{"", false}, PpdevDevice{(dir / "p1"), true}, PpdevDevice{(dir / "p2"), true}},
                 warnings.Sink());
  test::TestClock clock;
  IspLink link{&port, &clock};
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_FALSE(port.Opened());
  EXPECT_TRUE(warnings.lines.empty());
  EXPECT_EQ(port.Describe(), "Cable: no parallel port");
}

TEST(PpdevPort, AFailedCallOnAClaimedPortLosesTheCable) {
  const struct {
    const char* name;
    unsigned long failing;  // the request that fails
    int error;
    bool lost;
  } cases[] = {
      // Refused before it is ours: a port without the cable, as a busy one is.
      {"claim refused", PPCLAIM, ENXIO, false},
      {"status read", PPRSTATUS, ENODEV, true},
      {"data write", PPWDATA, EIO, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Warnings warnings;
    // /dev/null for a descriptor the stand-in answers on.
    PpdevPort port({PpdevDevice{"/dev/null", false}, PpdevDevice{"", false}, PpdevDevice{"", false}}, warnings.Sink(),
                   [&c](int, unsigned long request, void* argument) {
                     if (request == c.failing) {
                       errno = c.error;
                       return -1;
                     }
                     if (request == PPRDATA || request == PPRSTATUS) *static_cast<unsigned char*>(argument) = 0;
                     return 0;
                   });
    test::TestClock clock;
    IspLink link{&port, &clock};
    EXPECT_FALSE(port.Lost());
    EXPECT_FALSE(ProbeCable(link));
    EXPECT_EQ(port.Lost(), c.lost);
    EXPECT_EQ(warnings.lines.size(), 1u);
  }
}

}  // namespace
}  // namespace gds
