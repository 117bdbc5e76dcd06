// SPDX-License-Identifier: GPL-3.0-or-later
// The one file writer against the file system a user really has: links,
// hard links, write-protected files and folders, FIFOs, devices, names
// planted where its temporary files go, a full disk, a save killed half-way.
// Every case checks every entry of the folder before and after (type and
// permission bits, inode, owner, bytes, link text) and the reason given.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/files.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::Bytes;
using test::FileState;
using test::FolderState;
using test::TempDir;
using test::WriteBytes;

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

const Bytes kOld = Pattern(100, 1);
const Bytes kNew = Pattern(500, 50);

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string TempNameOf(pid_t pid, int attempt) {
  return ".gdsedit-" + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp";
}

// What setting a case up gives: why it cannot be made here (then skipped),
// and entries the save must remove (stale temporary files).
struct Made {
  std::string skip;
  std::vector<std::string> gone;
};

struct WriterCase {
  const char* what;
  std::function<Made(TempDir& dir)> make;
  const char* target;
  Bytes bytes = kNew;
  bool as_user = false;  // permission bits bind only an ordinary user
  WriteCalls calls = {};
  SaveResult result = SaveResult::Saved;
  const char* reason = "";
  std::vector<std::string> written = {};  // names holding `bytes` afterwards
  bool in_place = false;                  // ... under their old inode
};

std::string Encode(const FileWrite& written) { return std::to_string(static_cast<int>(written.result)) + written.reason; }

FileWrite Decode(const std::string& text) {
  FileWrite written;
  written.result = static_cast<SaveResult>(text.empty() ? 9 : text[0] - '0');
  written.reason = text.empty() ? "" : text.substr(1);
  return written;
}

Made Nothing(TempDir&) { return {}; }

Made OldFile(TempDir& dir) {
  WriteBytes(dir / "old.GDS", kOld);
  chmod((dir / "old.GDS").c_str(), 0640);
  return {};
}

// A child that dies by SIGKILL half-way through writing its temporary file.
pid_t KilledSave(const std::string& target) {
  const pid_t child = fork();
  if (child == 0) {
    WriteCalls dying;
    dying.write = [](int fd, const void* data, size_t) -> ssize_t {
      [[maybe_unused]] const ssize_t part = write(fd, data, 10);
      raise(SIGKILL);
      return -1;
    };
    WriteFileAtomically(target, kNew, dying);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::vector<WriterCase> WriterCases() {
  std::vector<WriterCase> cases;
  cases.push_back({"a new file", Nothing, "new.GDS", kNew, false, {}, SaveResult::Saved, "", {"new.GDS"}});
  cases.push_back({"an old file: replaced, permission bits kept", OldFile, "old.GDS", kNew, false, {},
                   SaveResult::Saved, "", {"old.GDS"}});
  cases.push_back({"a symbolic link: stays, its target gets the bytes",
                   [](TempDir& dir) {
                     WriteBytes(dir / "real.GDS", kOld);
                     symlink("real.GDS", (dir / "link.GDS").c_str());
                     return Made{};
                   },
                   "link.GDS", kNew, false, {}, SaveResult::Saved, "", {"real.GDS"}});
  cases.push_back({"a dangling symbolic link: its target is made",
                   [](TempDir& dir) {
                     symlink("missing.GDS", (dir / "link.GDS").c_str());
                     return Made{};
                   },
                   "link.GDS", kNew, false, {}, SaveResult::Saved, "", {"missing.GDS"}});
  cases.push_back({"a loop of links",
                   [](TempDir& dir) {
                     symlink("b.GDS", (dir / "a.GDS").c_str());
                     symlink("a.GDS", (dir / "b.GDS").c_str());
                     return Made{};
                   },
                   "a.GDS", kNew, false, {}, SaveResult::CannotCreate, "Too many levels of symbolic links"});
  cases.push_back({"a hard link: both names keep one file, in place",
                   [](TempDir& dir) {
                     WriteBytes(dir / "a.GDS", kOld);
                     link((dir / "a.GDS").c_str(), (dir / "b.GDS").c_str());
                     return Made{};
                   },
                   "a.GDS", kNew, false, {}, SaveResult::Saved, "", {"a.GDS", "b.GDS"}, true});
  cases.push_back({"a write-protected file in a folder anyone may write",
                   [](TempDir& dir) {
                     chmod(dir.Path().c_str(), 0777);
                     WriteBytes(dir / "ro.GDS", kOld);
                     chmod((dir / "ro.GDS").c_str(), 0444);
                     return Made{};
                   },
                   "ro.GDS", kNew, true, {}, SaveResult::CannotCreate, "Permission denied"});
  cases.push_back({"a writable file in a folder that takes no new files: in place",
                   [](TempDir& dir) {
                     WriteBytes(dir / "rw.GDS", kOld);
                     chmod((dir / "rw.GDS").c_str(), 0666);
                     chmod(dir.Path().c_str(), 0555);
                     return Made{};
                   },
                   "rw.GDS", kNew, true, {}, SaveResult::Saved, "", {"rw.GDS"}, true});
  cases.push_back({"someone else's file we may write: in place, their owner kept",
                   [](TempDir& dir) {
                     // Run as ourselves, the file would be ours.
                     if (geteuid() != 0) return Made{"only root can make a file that another user then writes", {}};
                     chmod(dir.Path().c_str(), 0777);
                     WriteBytes(dir / "theirs.GDS", kOld);
                     chmod((dir / "theirs.GDS").c_str(), 0666);
                     return Made{};
                   },
                   "theirs.GDS", kNew, true, {}, SaveResult::Saved, "", {"theirs.GDS"}, true});
  cases.push_back({"a new file in a folder that takes no new files",
                   [](TempDir& dir) {
                     chmod(dir.Path().c_str(), 0555);
                     return Made{};
                   },
                   "new.GDS", kNew, true, {}, SaveResult::CannotCreate, "Permission denied"});
  cases.push_back({"a FIFO",
                   [](TempDir& dir) {
                     mkfifo((dir / "fifo.GDS").c_str(), 0666);
                     return Made{};
                   },
                   "fifo.GDS", kNew, false, {}, SaveResult::CannotCreate, "is a FIFO"});
  cases.push_back({"a device node",
                   [](TempDir& dir) {
                     if (mknod((dir / "null.GDS").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                       return Made{std::string("no device node can be made here: ") + std::strerror(errno), {}};
                     }
                     return Made{};
                   },
                   "null.GDS", kNew, false, {}, SaveResult::CannotCreate, "is a device"});
  cases.push_back({"a folder",
                   [](TempDir& dir) {
                     mkdir((dir / "dir.GDS").c_str(), 0755);
                     return Made{};
                   },
                   "dir.GDS", kNew, false, {}, SaveResult::CannotCreate, "is a directory"});
  cases.push_back({"links planted at every name a temporary file could take",
                   [](TempDir& dir) {
                     OldFile(dir);
                     WriteBytes(dir / "victim.txt", Pattern(7, 3));
                     for (int n = 0; n < 100; ++n) symlink("victim.txt", (dir / TempNameOf(getpid(), n)).c_str());
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::CannotCreate, "every name for a temporary file is taken"});
  cases.push_back({"links planted at all but the last of those names",
                   [](TempDir& dir) {
                     OldFile(dir);
                     WriteBytes(dir / "victim.txt", Pattern(7, 3));
                     for (int n = 0; n < 99; ++n) symlink("victim.txt", (dir / TempNameOf(getpid(), n)).c_str());
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::Saved, "", {"old.GDS"}});
  cases.push_back({"a full disk",
                   [](TempDir& dir) {
                     if (!dir.MountTmpfs("size=4k")) return Made{"mounting a tmpfs is not permitted here", {}};
                     OldFile(dir);
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::WriteFailed, "No space left on device"});
  cases.push_back({"a full disk, and a hard link that must be written in place",
                   [](TempDir& dir) {
                     if (!dir.MountTmpfs("size=4k")) return Made{"mounting a tmpfs is not permitted here", {}};
                     WriteBytes(dir / "a.GDS", kOld);
                     link((dir / "a.GDS").c_str(), (dir / "b.GDS").c_str());
                     return Made{};
                   },
                   "a.GDS", Pattern(6000, 9), false, {}, SaveResult::WriteFailed, "No space left on device"});
  // Where no tmpfs can be mounted, the same two through the writer's seams.
  WriteCalls no_space;
  no_space.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  no_space.allocate = [](int, off_t) {
    errno = ENOSPC;
    return -1;
  };
  cases.push_back({"a disk that fills while the temporary file is written", OldFile, "old.GDS", kNew, false, no_space,
                   SaveResult::WriteFailed, "No space left on device"});
  cases.push_back({"a disk with no room to reserve for a hard link",
                   [](TempDir& dir) {
                     WriteBytes(dir / "a.GDS", kOld);
                     link((dir / "a.GDS").c_str(), (dir / "b.GDS").c_str());
                     return Made{};
                   },
                   "a.GDS", kNew, false, no_space, SaveResult::WriteFailed, "No space left on device"});
  cases.push_back({"a save killed half-way: its temporary file is removed by the next one, and only it",
                   [](TempDir& dir) {
                     OldFile(dir);
                     const pid_t killed = KilledSave(dir / "old.GDS");
                     // Not stale: a live process's, another user's, a name not ours.
                     WriteBytes(dir / TempNameOf(1, 0), Bytes(3, 0));
                     WriteBytes(dir / TempNameOf(killed, 7), Bytes(3, 0));
                     const bool given = chown((dir / TempNameOf(killed, 7)).c_str(), 65534, 65534) == 0;
                     WriteBytes(dir / ".gdsedit-notes.tmp", Bytes(3, 0));
                     if (!given) unlink((dir / TempNameOf(killed, 7)).c_str());
                     return Made{{}, {TempNameOf(killed, 0)}};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::Saved, "", {"old.GDS"}});
  cases.push_back({"a missing folder", Nothing, "no/such/folder/x.GDS", kNew, false, {}, SaveResult::CannotCreate,
                   "No such file or directory"});
  return cases;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FileWriterTest, EveryCaseChangesExactlyWhatItShould) {
  for (const WriterCase& c : WriterCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Made made = c.make(dir);
    if (!made.skip.empty()) {
      std::cout << "[  SKIP    ] " << c.what << ": " << made.skip << "\n";
      continue;
    }
    // Backups that cannot go beside their file go here; every case ends
    // with none left.
    TempDir state;
    ASSERT_TRUE(state.ok());
    chmod(state.Path().c_str(), 0777);
    WriteCalls calls = c.calls;
    calls.in_place.state_folder = state / "gdsedit";
    const std::map<std::string, FileState> before = FolderState(dir.Path());
    const std::string target = dir / c.target;
    const auto save = [&] { return Encode(WriteFileAtomically(target, c.bytes, calls)); };
    const std::optional<std::string> outcome = c.as_user ? test::RunAsOrdinaryUser(save) : save();
    if (!outcome) {
      std::cout << "[  SKIP    ] " << c.what << ": cannot run as an ordinary user here\n";
      continue;
    }
    const FileWrite written = Decode(*outcome);
    EXPECT_EQ(written.result, c.result);
    EXPECT_EQ(written.reason, c.reason);

    const std::map<std::string, FileState> after = FolderState(dir.Path());
    for (const auto& [name, was] : before) {
      if (Contains(made.gone, name)) {
        EXPECT_EQ(after.count(name), 0u) << name << " was left";
      } else if (!Contains(c.written, name)) {
        EXPECT_TRUE(after.count(name) && after.at(name) == was)
            << name << " changed: " << was << " became " << (after.count(name) ? after.at(name) : FileState{});
      }
    }
    for (const auto& [name, now] : after) {
      if (before.count(name) == 0) {
        EXPECT_TRUE(Contains(c.written, name)) << name << " appeared";
      }
    }
    EXPECT_TRUE(FolderState(state / "gdsedit").empty()) << "a backup was left";
    for (const std::string& name : c.written) {
      ASSERT_EQ(after.count(name), 1u) << name;
      const FileState& now = after.at(name);
      EXPECT_TRUE(now.bytes == AsText(c.bytes)) << name << " holds " << now.bytes.size() << " other bytes";
      if (before.count(name) == 0) continue;
      const FileState& was = before.at(name);
      EXPECT_EQ(now.mode, was.mode) << name;
      EXPECT_EQ(now.uid, was.uid) << name;
      EXPECT_EQ(now.gid, was.gid) << name;
      if (c.in_place) {
        EXPECT_EQ(now.inode, was.inode) << name << " was not written in place";
      } else {
        EXPECT_NE(now.inode, was.inode) << name << " was not replaced";
      }
    }
  }
}

TEST(FileWriterTest, ANewFileIsNeverMadeOverAnythingThere) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteBytes(dir / "taken.GDS", kOld);
  symlink("missing.GDS", (dir / "link.GDS").c_str());
  const std::map<std::string, FileState> before = FolderState(dir.Path());
  for (const char* name : {"taken.GDS", "link.GDS"}) {
    SCOPED_TRACE(name);
    const FileWrite written = WriteNewFile(dir / name, kNew);
    EXPECT_EQ(written.result, SaveResult::CannotCreate);
    EXPECT_EQ(written.error, EEXIST);
  }
  EXPECT_EQ(FolderState(dir.Path()), before);

  // A link to nothing may be followed where asked: its target is made.
  EXPECT_TRUE(WriteNewFile(dir / "link.GDS", kNew, {}, NewFileLinks::Follow).ok());
  EXPECT_EQ(test::ReadBytes(dir / "missing.GDS"), kNew);
  EXPECT_TRUE(WriteNewFile(dir / "fresh.GDS", kNew).ok());
  EXPECT_EQ(test::ReadBytes(dir / "fresh.GDS"), kNew);
}

// --- writes in place: a backup that outlives any kill, writers in turn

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

    // Whoever writes or loads the file next hears of the backup, which
    // stays until a later backup of the file replaces it.
    const std::optional<std::string> left = c.backup ? std::optional(dir / ".a.GDS.old") : std::nullopt;
    EXPECT_EQ(InterruptedSaveBackup(dir / "a.GDS", state.Path()), left);
    WriteCalls next;
    next.in_place.state_folder = state.Path();
    const FileWrite written = WriteFileAtomically(dir / "a.GDS", kLater, next);
    EXPECT_TRUE(written.ok()) << written.reason;
    EXPECT_EQ(written.interrupted_backup, left.value_or(""));
    after = FolderState(dir.Path());
    for (const char* name : {"a.GDS", "b.GDS"}) {
      expected[name].bytes = AsText(kLater);
      EXPECT_EQ(after[name], expected[name]) << name;
    }
    EXPECT_EQ(after.size(), 2u) << "the later backup was removed once the write was whole";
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
    lines += InterruptedSaveBackup(dir / "rw.GDS", state / "deep/gdsedit").value_or("none") + "\n";
    struct stat info{};
    stat((state / "deep/gdsedit").c_str(), &info);
    lines += std::to_string(info.st_mode & 0777) + "\n";
    WriteCalls nowhere;
    lines += WriteFileAtomically(dir / "rw.GDS", kLater, nowhere).reason + "\n";
    return lines;
  });
  if (!said) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*said, "killed\n" + state.Path() + "/deep/gdsedit/" + escaped + "\n" + std::to_string(0700) +
                       "\nno backup of the old contents can be kept: Permission denied\n");
  EXPECT_EQ(test::ReadBytes(state / ("deep/gdsedit/" + escaped)), kLongOld);
  EXPECT_EQ(test::ReadBytes(dir / "rw.GDS"), MixOf(kShortNew, kLongOld)) << "the refused write changed it";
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
  int mixes = 0;
  for (int look = 0; look < 200; ++look) {
    // A reader that takes the lock as the writers do sees only whole files.
    const int reader = open((dir / "a.GDS").c_str(), O_RDONLY);
    flock(reader, LOCK_SH);
    const Bytes now = test::ReadBytes(dir / "a.GDS");
    close(reader);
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

TEST(FileReaderTest, ReadsNeverBlockAndSayWhyNot) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  mkfifo((dir / "fifo").c_str(), 0666);
  mkdir((dir / "dir").c_str(), 0755);
  WriteBytes(dir / "file", kOld);
  const struct {
    const char* name;
    ReadResult result;
    const char* reason;
  } cases[] = {
      {"fifo", ReadResult::NotFound, "is a FIFO"},
      {"dir", ReadResult::NotFound, "is a directory"},
      {"missing", ReadResult::NotFound, "No such file or directory"},
      {"file", ReadResult::Read, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(1000);
    size_t got = 0;
    std::string reason;
    EXPECT_EQ(ReadFilePrefix(dir / c.name, buffer, got, &reason), c.result);
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_EQ(NotARegularFile(dir / "fifo"), "is a FIFO");
  EXPECT_EQ(NotARegularFile(dir / "file"), std::nullopt);
  EXPECT_EQ(NotARegularFile(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace gds
