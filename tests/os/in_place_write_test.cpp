// SPDX-License-Identifier: GPL-3.0-or-later
// Writes in place, for the files no rename can replace: a kill between any
// two steps leaves the old contents whole, in the file or in a backup that
// no later write replaces; backups go to the state folder where the
// file's own folder takes none; writers take turns under the file's lock,
// and readers wait for it as they do.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/files.h"
#include "support/byte_patterns.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::AsText;
using test::Bytes;
using test::FileState;
using test::FolderState;
using test::Pattern;
using test::TempDir;
using test::WriteBytes;

const Bytes kLongOld = Pattern(500, 3);   // longer than the new contents, so
const Bytes kShortNew = Pattern(120, 90);  // a write cut short shows as a mix
const Bytes kLater = Pattern(300, 17);

// A hard-linked file: it can only be written in place.
void MakeHardLinked(TempDir& dir) {
  WriteBytes(dir / "a.GDS", kLongOld);
  chmod((dir / "a.GDS").c_str(), 0640);
  link((dir / "a.GDS").c_str(), (dir / "b.GDS").c_str());
}

Bytes MixOf(const Bytes& front, const Bytes& back) {
  Bytes mix = front;
  mix.insert(mix.end(), back.begin() + static_cast<long>(front.size()), back.end());
  return mix;
}

// Runs WriteFileAtomically in a child that SIGKILLs itself where `die`
// says; true when it died so.
bool KilledWrite(const std::string& target, const Bytes& bytes, WriteCalls calls) {
  const pid_t child = fork();
  if (child == 0) {
    WriteFileAtomically(target, bytes, calls);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(InPlaceWriteTest, AKillBetweenAnyTwoStepsLeavesTheOldContentsWhole) {
  struct Case {
    const char* what;
    std::optional<InPlaceStep> after;  // nothing: in the middle of the write itself
    Bytes target;                      // what both names hold afterwards
    bool backup;                       // .a.GDS.old holds the old contents
  };
  const Case cases[] = {
      {"locked", InPlaceStep::Locked, kLongOld, false},
      {"backup kept", InPlaceStep::BackupKept, kLongOld, true},
      {"space reserved", InPlaceStep::Reserved, kLongOld, true},
      {"half-way through the new bytes", std::nullopt, MixOf(Bytes(kShortNew.begin(), kShortNew.begin() + 10), kLongOld),
       true},
      {"new bytes written, not yet cut", InPlaceStep::Written, MixOf(kShortNew, kLongOld), true},
      {"cut to length", InPlaceStep::Cut, kShortNew, true},
      {"synced", InPlaceStep::Synced, kShortNew, true},
      {"backup removed", InPlaceStep::BackupRemoved, kShortNew, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, state;
    ASSERT_TRUE(dir.ok() && state.ok());
    MakeHardLinked(dir);
    const std::map<std::string, FileState> before = FolderState(dir.Path());
    WriteCalls dying;
    dying.in_place.state_folder = state.Path();
    if (c.after) {
      dying.in_place.after_step = [step = *c.after](InPlaceStep now) {
        if (now == step) raise(SIGKILL);
      };
    } else {
      dying.write = [](int fd, const void* data, size_t) -> ssize_t {
        [[maybe_unused]] const ssize_t part = write(fd, data, 10);
        raise(SIGKILL);
        return -1;
      };
    }
    ASSERT_TRUE(KilledWrite(dir / "a.GDS", kShortNew, dying));

    // Every entry byte for byte: both names one file under its inode and
    // mode, the backup (this user's only) beside it, nothing else.
    std::map<std::string, FileState> expected = before;
    for (const char* name : {"a.GDS", "b.GDS"}) expected[name].bytes = AsText(c.target);
    if (c.backup) {
      FileState backup = before.at("a.GDS");
      backup.mode = S_IFREG | 0600;
      backup.bytes = AsText(kLongOld);
      expected[".a.GDS.old"] = backup;
    }
    std::map<std::string, FileState> after = FolderState(dir.Path());
    if (after.count(".a.GDS.old") != 0) expected[".a.GDS.old"].inode = after[".a.GDS.old"].inode;
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(FolderState(state.Path()).empty());

    // Whoever writes or loads the file next hears of the backup, with the
    // time it was kept at; it stays, the only good copy of the old
    // contents, whatever the next writes do: one that fails half-way and
    // puts the file back, one that succeeds. Their own backups take the
    // next name and go.
    std::vector<LeftBackup> left;
    struct stat kept{};
    if (c.backup && stat((dir / ".a.GDS.old").c_str(), &kept) == 0) left.push_back({dir / ".a.GDS.old", kept.st_mtime});
    EXPECT_EQ(InterruptedSaveBackups(dir / "a.GDS", state.Path()), left);
    WriteCalls failing;
    failing.in_place.state_folder = state.Path();
    failing.write = [](int fd, const void* data, size_t) -> ssize_t {
      if (write(fd, data, 10) == 10) errno = EIO;
      return -1;
    };
    FileWrite written = WriteFileAtomically(dir / "a.GDS", kLater, failing);
    EXPECT_EQ(written.result, SaveResult::WriteFailed);
    EXPECT_EQ(written.reason, "Input/output error");
    EXPECT_EQ(written.kept_backup, "");
    EXPECT_EQ(written.interrupted_backups, left);
    EXPECT_EQ(FolderState(dir.Path()), expected) << "the failed write was not undone whole";

    WriteCalls next;
    next.in_place.state_folder = state.Path();
    written = WriteFileAtomically(dir / "a.GDS", kLater, next);
    EXPECT_TRUE(written.ok()) << written.reason;
    EXPECT_EQ(written.interrupted_backups, left);
    for (const char* name : {"a.GDS", "b.GDS"}) expected[name].bytes = AsText(kLater);
    EXPECT_EQ(FolderState(dir.Path()), expected);
  }
}

// A backup goes beside the file where it can, else into the state folder
// under the file's whole path; with neither, nothing is written.
TEST(InPlaceWriteTest, WhereTheFolderTakesNoBackupTheStateFolderDoes) {
  TempDir dir, state;
  ASSERT_TRUE(dir.ok() && state.ok());
  chmod(state.Path().c_str(), 0777);
  WriteBytes(dir / "rw.GDS", kLongOld);
  chmod((dir / "rw.GDS").c_str(), 0666);
  chmod(dir.Path().c_str(), 0555);
  const std::string escaped = [&] {
    std::string name;
    for (const char c : dir.Path() + "/rw.GDS") name += c == '/' ? std::string("%2F") : std::string(1, c);
    return name + ".old";
  }();
  const std::optional<std::string> said = test::RunAsOrdinaryUser([&] {
    std::string lines;
    WriteCalls dying;
    dying.in_place.state_folder = state / "deep/gdsedit";
    dying.in_place.after_step = [](InPlaceStep now) {
      if (now == InPlaceStep::Written) raise(SIGKILL);
    };
    lines += KilledWrite(dir / "rw.GDS", kShortNew, dying) ? "killed\n" : "lived\n";
    const std::vector<LeftBackup> left = InterruptedSaveBackups(dir / "rw.GDS", state / "deep/gdsedit");
    lines += (left.size() == 1 ? left.front().path : std::to_string(left.size()) + " backups") + "\n";
    struct stat info{};
    stat((state / "deep/gdsedit").c_str(), &info);
    lines += std::to_string(info.st_mode & 0777) + "\n";
    WriteCalls nowhere;
    lines += WriteFileAtomically(dir / "rw.GDS", kLater, nowhere).reason + "\n";
    // The next write's own backup takes the next name there, and goes.
    WriteCalls next;
    next.in_place.state_folder = state / "deep/gdsedit";
    const FileWrite written = WriteFileAtomically(dir / "rw.GDS", kLater, next);
    lines += (written.ok() ? "written, naming " : "failed, naming ") +
             std::to_string(written.interrupted_backups.size()) + "\n";
    return lines;
  });
  if (!said) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*said, "killed\n" + state.Path() + "/deep/gdsedit/" + escaped + "\n" + std::to_string(0700) +
                       "\nno backup of the old contents can be kept: Permission denied\nwritten, naming 1\n");
  EXPECT_EQ(test::ReadBytes(state / ("deep/gdsedit/" + escaped)), kLongOld);
  EXPECT_EQ(FolderState(state / "deep/gdsedit").size(), 1u) << "the later backup was left";
  EXPECT_EQ(test::ReadBytes(dir / "rw.GDS"), kLater);
}

// A clock that only moves when waited on, counting the waits: the editor's
// platform takes its events in them.
class CountingClock : public Timebase {
 public:
  uint64_t NowUs() override { return now_us; }
  void DelayMs(uint32_t ms) override {
    now_us += uint64_t{ms} * 1000;
    ++waits;
  }
  uint64_t now_us = 0;
  int waits = 0;
};

TEST(InPlaceWriteTest, WritersTakeTurnsUnderTheFilesLock) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  MakeHardLinked(dir);

  // Another program holds the lock: the write waits, in the clock's waits,
  // then gives up, "in use", having touched nothing.
  const int holder = open((dir / "b.GDS").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const std::map<std::string, FileState> before = FolderState(dir.Path());
  CountingClock clock;
  WriteCalls waiting;
  waiting.in_place.time = &clock;
  waiting.in_place.lock_wait_ms = 200;
  FileWrite written = WriteFileAtomically(dir / "a.GDS", kShortNew, waiting);
  EXPECT_EQ(written.result, SaveResult::WriteFailed);
  EXPECT_EQ(written.reason, "in use by another program");
  EXPECT_EQ(clock.waits, 10);
  EXPECT_EQ(FolderState(dir.Path()), before);

  // A reader waits for it as a writer does, then gives up alike.
  Bytes buffer(1000);
  size_t got = 0;
  std::string reason;
  EXPECT_EQ(ReadFilePrefix(dir / "a.GDS", buffer, got, &reason, ReadTurn{.lock_wait_ms = 200, .time = &clock}),
            ReadResult::InUse);
  EXPECT_EQ(reason, "in use by another program");
  EXPECT_EQ(clock.waits, 20);

  // The holder's own write passes its lock in and does not wait for itself.
  WriteCalls holding;
  holding.in_place.held_lock = holder;
  holding.in_place.lock_wait_ms = 0;
  EXPECT_TRUE(WriteFileAtomically(dir / "a.GDS", kShortNew, holding).ok());
  EXPECT_EQ(test::ReadBytes(dir / "b.GDS"), kShortNew);
  close(holder);

  // Two programs writing the file over and over, contents of two lengths:
  // it always holds one of them whole, under its inode, and no backup is
  // left.
  const ino_t inode = before.at("a.GDS").inode;
  const Bytes first = Pattern(700, 5), second = Pattern(90, 201);
  std::vector<pid_t> writers;
  for (const Bytes* bytes : {&first, &second}) {
    const pid_t child = fork();
    if (child == 0) {
      int failures = 0;
      for (int round = 0; round < 150; ++round) failures += WriteFileAtomically(dir / "a.GDS", *bytes).ok() ? 0 : 1;
      _exit(failures);
    }
    writers.push_back(child);
  }
  // Meanwhile a reader sees only whole files.
  int mixes = 0;
  for (int look = 0; look < 200; ++look) {
    Bytes now(1000);
    size_t length = 0;
    EXPECT_EQ(ReadFilePrefix(dir / "a.GDS", now, length), ReadResult::Read);
    now.resize(length);
    if (now != first && now != second && now != kShortNew) ++mixes;
  }
  for (const pid_t child : writers) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  }
  EXPECT_EQ(mixes, 0);
  const std::map<std::string, FileState> after = FolderState(dir.Path());
  EXPECT_EQ(after.size(), 2u) << "a backup or temporary file was left";
  for (const char* name : {"a.GDS", "b.GDS"}) {
    EXPECT_EQ(after.at(name).inode, inode) << name;
    EXPECT_EQ(after.at(name).mode, S_IFREG | 0640) << name;
    EXPECT_TRUE(after.at(name).bytes == AsText(first) || after.at(name).bytes == AsText(second)) << name;
  }
}

}  // namespace
}  // namespace gds
