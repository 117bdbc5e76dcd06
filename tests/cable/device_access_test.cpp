// SPDX-License-Identifier: GPL-3.0-or-later
// The fix named for a device node the user may not open: joining the group
// that owns it, and only where that would help.
#include "cable/device_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace gds {
namespace {

// GroupHint(path) in a child whose groups are `groups` alone.
std::optional<std::string> HintWithGroups(const std::string& path, const std::vector<gid_t>& groups) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setgroups(groups.size(), groups.data()) != 0) _exit(1);
    const std::string hint = GroupHint(path);
    _exit(write(fds[1], hint.data(), hint.size()) == static_cast<ssize_t>(hint.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string hint;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) hint.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return hint;
}

TEST(DeviceAccess, TheHintNamesTheNodesGroupOnlyToThoseOutsideIt) {
  const group* lp = getgrnam("lp");
  if (lp == nullptr) GTEST_SKIP() << "no group lp";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a node to group lp and to choose its own groups";
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string of_lp = dir / "parport0", of_root = dir / "parport1";
  std::ofstream(of_lp).put('\n');
  std::ofstream(of_root).put('\n');
  ASSERT_EQ(chown(of_lp.c_str(), 0, lp->gr_gid), 0);
  ASSERT_EQ(chown(of_root.c_str(), 0, 0), 0);
  const struct {
    std::string node;
    std::vector<gid_t> groups;
    std::string hint;
  } cases[] = {
      {of_lp, {}, ": add your user to group lp"},
      {of_lp, {lp->gr_gid}, ""},  // a member already: the node's own modes keep it out
      {of_root, {}, ""},
      {dir / "gone", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node + " with " + std::to_string(c.groups.size()) + " extra groups");
    EXPECT_EQ(HintWithGroups(c.node, c.groups), c.hint);
  }
}

}  // namespace
}  // namespace gds
