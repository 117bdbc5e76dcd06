// SPDX-License-Identifier: GPL-3.0-or-later
// The program ended from outside by a signal: unsaved work is written to a
// recovery file (the very bytes Save File would write), its path is said on
// standard error and the exit code is 128 + the signal; with nothing
// unsaved, nothing is written. Each run is a child process, since the
// signals are blocked and watched process-wide.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/file_commands.h"
#include "app/design_io.h"
#include "app/signals.h"
#include "app/startup.h"
#include "support/clicks.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::TempDir;

// Waits for the child, killing it if it has not ended within `bound`.
// Returns its wait status, or nothing when it had to be killed.
std::optional<int> WaitFor(pid_t child, std::chrono::seconds bound) {
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  while (std::chrono::steady_clock::now() - started < bound) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

constexpr int kScriptEnded = 99;

// In a child, in `folder`: the program on the headless platform with the
// signals watched; a click on a pin when `edit`, then, while the program
// waits, what Save File would write (as expected.GDS, by the command itself
// on a second context holding the same design), then the signal. The
// child's standard error lines go to `err`; it exits with RunProgram's code.
[[noreturn]] void RunInChild(const std::string& folder, int signal_number, bool edit, bool twice, int err) {
  if (chdir(folder.c_str()) != 0) _exit(98);
  const EndSignals signals;
  test::HeadlessRun run;
  SignalWatcher watcher(signals, [&run](int number) { run.platform.RequestEnd(EndCause::Signal, number); });
  if (edit) run.platform.Queue(Click(50, 15));  // left pin 0: a change
  run.platform.Queue(Probe([&] {
    if (edit) {
      test::HeadlessRun saver;
      saver.Ctx().design = run.Ctx().design;
      saver.Ctx().FuseMap = run.Ctx().FuseMap;
      saver.platform.Queue(Keys("expected\r"));
      saver.platform.Queue(test::ClickOk());
      SaveDesign(saver.Ctx());
    }
    kill(getpid(), signal_number);
    if (twice) kill(getpid(), signal_number);
    // The watcher's thread takes the signal; the next poll ends the program.
    for (int i = 0; i < 5000 && !run.platform.EndPending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  int code = kScriptEnded;
  try {
    code = RunProgram(run.Ctx(), CommandLine{});
  } catch (const ScriptEnded&) {
  }
  std::string lines;
  for (const std::string& line : run.platform.ConsoleErr()) lines += line + "\n";
  [[maybe_unused]] const ssize_t written = write(err, lines.data(), lines.size());
  _exit(code);
}

TEST(EndedBySignal, UnsavedWorkIsWrittenToARecoveryFileAndNothingElse) {
  const struct {
    int signal_number;
    bool edit;
    bool twice;  // at once, as a closed terminal sends SIGHUP
  } cases[] = {{SIGTERM, true, false}, {SIGTERM, false, false}, {SIGINT, true, false},
               {SIGHUP, true, false},  {SIGHUP, false, false},  {SIGHUP, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.edit ? ", unsaved changes" : ", nothing unsaved") +
                 (c.twice ? ", sent twice" : ""));
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(err[0]);
      RunInChild(dir.Path(), c.signal_number, c.edit, c.twice, err[1]);
    }
    close(err[1]);
    const std::optional<int> status = WaitFor(child, std::chrono::seconds(20));
    const std::string said = ReadAll(err[0]);
    close(err[0]);
    ASSERT_TRUE(status) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    ASSERT_NE(WEXITSTATUS(*status), kScriptEnded) << "the program went on after the signal";
    EXPECT_EQ(WEXITSTATUS(*status), 128 + c.signal_number);

    std::vector<std::string> recovered;
    for (const std::string& name : dir.Names()) {
      if (name.starts_with("gdsedit-recovered-")) recovered.push_back(name);
    }
    if (!c.edit) {
      EXPECT_TRUE(dir.Names().empty());
      EXPECT_EQ(said, "");
      continue;
    }
    ASSERT_EQ(recovered.size(), 1u);
    const std::string& name = recovered[0];
    // gdsedit-recovered-YYYYMMDD-HHMMSS.GDS
    EXPECT_EQ(name.size(), std::string("gdsedit-recovered-20250101-120000.GDS").size()) << name;
    EXPECT_TRUE(name.ends_with(".GDS")) << name;
    EXPECT_EQ(test::ReadBytes(dir / name), test::ReadBytes(dir / "expected.GDS"));
    EXPECT_EQ(test::ReadBytes(dir / name).size(), size_t{kDesignFileSize});
    EXPECT_EQ(said, "Unsaved changes written to " + (dir / name) + "\n");
  }
}

TEST(EndedBySignal, ARecoveryFileNeverReplacesOneThere) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  test::HeadlessRun run;
  run.Ctx().design.Changed = true;
  const std::time_t now = 1'700'000'000;
  // Made in the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const RecoveryWrite one = WriteRecoveryFile(run.Ctx().design, now);
  const RecoveryWrite two = WriteRecoveryFile(run.Ctx().design, now);
  std::filesystem::current_path(before);
  ASSERT_TRUE(one.written.ok());
  ASSERT_TRUE(two.written.ok());
  EXPECT_TRUE(one.path.starts_with("gdsedit-recovered-")) << one.path;
  EXPECT_EQ(two.path, one.path.substr(0, one.path.size() - 4) + "-2.GDS");
  EXPECT_EQ(test::ReadBytes(dir / one.path), test::ReadBytes(dir / two.path));
  EXPECT_EQ(dir.Names().size(), 2u);
}

// A program stuck where it never polls still ends when asked again.
// A mended fault: with a current folder that takes no new file, the edits
// were lost. They go to the state folder, made for this user only.
TEST(EndedBySignal, ARecoveryFileTheCurrentFolderCannotTakeGoesToTheStateFolder) {
  TempDir dir, state;
  ASSERT_TRUE(dir.ok() && state.ok());
  chmod(dir.Path().c_str(), 0555);
  chmod(state.Path().c_str(), 0777);
  const std::filesystem::path before = std::filesystem::current_path();
  const std::optional<std::string> said = test::RunAsOrdinaryUser([&] {
    test::HeadlessRun run;
    run.Ctx().design.Changed = true;
    std::filesystem::current_path(dir.Path());
    const RecoveryWrite recovery = WriteRecoveryFile(run.Ctx().design, 1'700'000'000, state / "deep/gdsedit");
    struct stat info{};
    stat((state / "deep/gdsedit").c_str(), &info);
    return (recovery.written.ok() ? "ok " : "failed ") + recovery.path + " " + std::to_string(info.st_mode & 0777);
  });
  std::filesystem::current_path(before);
  if (!said) GTEST_SKIP() << "cannot run as an ordinary user here";
  const std::string folder = state / "deep/gdsedit/";
  ASSERT_TRUE(said->starts_with("ok " + folder + "gdsedit-recovered-")) << *said;
  EXPECT_TRUE(said->ends_with(".GDS " + std::to_string(0700))) << *said;
  EXPECT_TRUE(dir.Names().empty());
  const std::string path = said->substr(3, said->rfind(' ') - 3);
  EXPECT_EQ(test::ReadBytes(path).size(), size_t{kDesignFileSize});
}

TEST(EndedBySignal, ASecondSignalEndsAProgramThatDoesNotReachItsNextPoll) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const EndSignals signals;
    const SignalWatcher watcher(signals, [](int) {});
    [[maybe_unused]] const ssize_t said = write(ready[1], "r", 1);
    for (;;) pause();
  }
  char any;
  ASSERT_EQ(read(ready[0], &any, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(child, SIGTERM);
  // A signal right after the first is the same request (a closed terminal
  // sends two SIGHUPs at once); one a while later is a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status_meanwhile = 0;
  EXPECT_EQ(waitpid(child, &status_meanwhile, WNOHANG), 0) << "a signal right after the first ended the program";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(child, SIGTERM);
  const std::optional<int> status = WaitFor(child, std::chrono::seconds(10));
  ASSERT_TRUE(status) << "still running after the second SIGTERM";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

// A program that stops in steps (gdsprog gang) takes two requests; the
// third ends it as a second ends any other.
TEST(EndedBySignal, AProgramThatTakesTwoRequestsEndsAtTheThird) {
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> requests{2};
    const EndSignals signals;
    const SignalWatcher watcher(
        signals, [&](int number) { [[maybe_unused]] const ssize_t said = write(told[1], &number, sizeof number); },
        &requests);
    [[maybe_unused]] const ssize_t said = write(told[1], "ready", 4);
    for (;;) pause();
  }
  close(told[1]);
  int ready = 0;
  ASSERT_EQ(read(told[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
  for (const int signal_number : {SIGINT, SIGTERM}) {
    kill(child, signal_number);
    int number = 0;
    ASSERT_EQ(read(told[0], &number, sizeof number), static_cast<ssize_t>(sizeof number));
    EXPECT_EQ(number, signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  int status_meanwhile = 0;
  EXPECT_EQ(waitpid(child, &status_meanwhile, WNOHANG), 0) << "two requests ended the program";
  kill(child, SIGHUP);
  const std::optional<int> status = WaitFor(child, std::chrono::seconds(10));
  close(told[0]);
  ASSERT_TRUE(status) << "still running after the third signal";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGHUP);
}

// nohup and background jobs set signals to be ignored: they stay so.
TEST(EndedBySignal, ASignalIgnoredByTheParentStaysIgnored) {
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    const EndSignals signals;
    const SignalWatcher watcher(signals, [&](int number) {
      [[maybe_unused]] const ssize_t said = write(told[1], &number, sizeof number);
    });
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGTERM);
    pollfd never{};
    poll(&never, 0, 5000);
    _exit(0);
  }
  close(told[1]);
  int first = 0;
  ASSERT_EQ(read(told[0], &first, sizeof first), static_cast<ssize_t>(sizeof first));
  close(told[0]);
  EXPECT_EQ(first, SIGTERM);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
}  // namespace gds
