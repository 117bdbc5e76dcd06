// SPDX-License-Identifier: GPL-3.0-or-later
// The ppdev backend where there is no parallel port: it must act as a port
// without the cable, say why once, and never wait; and a port that fails
// once it is claimed has gone, which a command must not take for a chip
// that answers 0xFF.
#include "cable/ppdev_port.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>

#include "isp/link.h"
#include "port_test_support.h"

namespace gds {
namespace {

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
    IspLink link{&port, &clock, 0};
    EXPECT_FALSE(ProbeCable(link));
    EXPECT_FALSE(ProbeCable(link));
    for (uint16_t offset : {0, 1, 2}) EXPECT_EQ(port.In(static_cast<uint16_t>(0x378 + offset)), 0xFF);
    ASSERT_EQ(warnings.lines.size(), 1u) << "one warning, the first time";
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
  IspLink link{&port, &clock, 0};
  EXPECT_FALSE(ProbeCable(link));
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
    IspLink link{&port, &clock, 0};
    EXPECT_FALSE(port.Lost());
    EXPECT_FALSE(ProbeCable(link));
    EXPECT_EQ(port.Lost(), c.lost);
    EXPECT_EQ(warnings.lines.size(), 1u);
  }
}

}  // namespace
}  // namespace gds
