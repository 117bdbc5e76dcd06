// SPDX-License-Identifier: GPL-3.0-or-later
// The ppdev backend where there is no parallel port: it must act as a port
// without the cable, say why once, and never wait.
#include "cable/ppdev_port.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace gds
