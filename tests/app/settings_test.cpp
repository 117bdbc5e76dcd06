// SPDX-License-Identifier: GPL-3.0-or-later
// The settings read at start-up: a setting that names a FIFO, a device or a
// folder where a regular file is meant stops the program at once with one
// line, before anything opens it (a FIFO used to hang start-up for ever,
// blocked in its open, with no window and no word).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::TempDir;

EnvironmentLookup Table(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> const char* {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

struct Places {
  Places() {
    mkfifo((dir / "fifo").c_str(), 0666);
    mkdir((dir / "folder").c_str(), 0755);
    symlink("fifo", (dir / "link-to-fifo").c_str());
    test::WriteText(dir / "file", "x");
  }
  TempDir dir;
};

TEST(Settings, FilesThatAreNoRegularFilesAreRefused) {
  Places places;
  ASSERT_TRUE(places.dir.ok());
  const TempDir& dir = places.dir;
  const bool can_make_devices = mknod((dir / "mem").c_str(), S_IFCHR | 0600, makedev(1, 1)) == 0 &&
                                mknod((dir / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  const struct {
    std::string path;
    const char* what;        // "" when the value is fine
    bool fine_for_a_trace;   // a data sink
  } cases[] = {
      {dir / "fifo", "is a FIFO", false},     {dir / "link-to-fifo", "is a FIFO", false},
      {dir / "folder", "is a directory", false}, {"/dev/tty", "is a device", false},
      {"/dev/null", "is a device", true},    {"/dev/full", "is a device", true},
      {dir / "file", "", true},              {dir / "missing", "", true},
  };
  for (const char* variable : {"GDS_SIM_FILE", "GDS_TRACE"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(variable) + "=" + c.path);
      Settings settings;
      const Status read = ReadSettings(Table({{variable, c.path}}), settings);
      if (*c.what == '\0' || (c.fine_for_a_trace && std::string(variable) == "GDS_TRACE")) {
        EXPECT_TRUE(read.ok()) << read.error();
      } else {
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error(), std::string(variable) + " must name a regular file: \"" + c.path + "\" " + c.what);
      }
    }
  }
  // Data sinks are told by their device numbers, not their names.
  if (!can_make_devices) GTEST_SKIP() << "no device node can be made here";
  Settings settings;
  EXPECT_TRUE(ReadSettings(Table({{"GDS_TRACE", dir / "full"}}), settings).ok());
  EXPECT_FALSE(ReadSettings(Table({{"GDS_TRACE", dir / "mem"}}), settings).ok());
}

// gdsprog has no window: what only the window reads is not read at all, so
// a value the editor refuses stops no command; the editor still refuses it.
TEST(Settings, GdsprogReadsNoWindowSetting) {
  const EnvironmentLookup environment =
      Table({{"GDS_PRESENT", "opengl"}, {"GDS_SCALE", "9"}, {"GDS_VERBOSE", "1"}, {"GDS_CABLE", "none"}});
  Settings settings;
  const Status editor = ReadSettings(environment, settings);
  ASSERT_FALSE(editor.ok());
  EXPECT_EQ(editor.error(), "GDS_PRESENT must be surface or renderer (got \"opengl\")");
  const Status gdsprog = ReadSettings(WithoutWindowSettings(environment), settings);
  ASSERT_TRUE(gdsprog.ok()) << gdsprog.error();
  EXPECT_EQ(settings.scale, "");
  EXPECT_FALSE(settings.verbose);
  EXPECT_EQ(settings.cable.kind, CableKind::None);  // the others are read as before
}

// The real program, as a user starts it: it must end by itself, at once,
// with exit code 1 and one line on standard error.
TEST(Settings, TheProgramEndsAtOnceWithOneLineForEachSuchSetting) {
  Places places;
  ASSERT_TRUE(places.dir.ok());
  const TempDir& dir = places.dir;
  const struct {
    const char* variable;
    std::string path;
  } cases[] = {{"GDS_SIM_FILE", dir / "fifo"}, {"GDS_TRACE", dir / "fifo"},       {"GDS_SIM_FILE", "/dev/zero"},
               {"GDS_TRACE", dir / "folder"},  {"GDS_TRACE", dir / "link-to-fifo"}};
  // Far beyond a start that ends at once; a program blocked in an open
  // would never end.
  constexpr auto kBound = std::chrono::seconds(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.path);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const std::string setting = std::string(c.variable) + "=" + c.path;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(err[1], 2);
      close(err[0]);
      // No display either way: the setting must be refused before a window.
      char* const argv[] = {const_cast<char*>(GDS_EDITOR_PROGRAM), nullptr};
      char* const envp[] = {const_cast<char*>(setting.c_str()), const_cast<char*>("SDL_AUDIODRIVER=dummy"),
                            const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
      execve(GDS_EDITOR_PROGRAM, argv, envp);
      _exit(127);
    }
    close(err[1]);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - started < kBound) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    ASSERT_TRUE(ended) << "still running after " << kBound.count() << " s";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind(std::string(c.variable) + " must name a regular file: ", 0), 0u) << said;
  }
}

}  // namespace
}  // namespace gds
