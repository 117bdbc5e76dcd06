// SPDX-License-Identifier: GPL-3.0-or-later
// The one file writer against the file system a user really has: links,
// hard links, write-protected files and folders, FIFOs, devices, names
// planted where its temporary files go, a full disk, a save killed half-way.
// Every case checks every entry of the folder before and after (type and
// permission bits, inode, owner, bytes, link text) and the reason given.
// Writes in place are in_place_write_test.cpp.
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
#include "support/byte_patterns.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::AsText;
using test::Bytes;
using test::FileState;
using test::Pattern;
using test::FolderState;
using test::TempDir;
using test::WriteBytes;

// Runs WriteFileAtomically through a table of cases, then tests WriteNewFile and the reading side
// on their own. For each case a setup function fills a fresh folder, the loop snapshots it, saves,
// snapshots it again and compares the two. Setup must finish before the first snapshot, because
// what it makes counts as the old state. A save may run as an ordinary user through
// RunAsOrdinaryUser, which hands back only text, so every outcome passes through Encode and
// Decode.
const Bytes kOld = Pattern(100, 1);
const Bytes kNew = Pattern(500, 50);

// Must give the same names the writer gives its temporary files, or the planted links and stale
// files below would not be in its way. Process 1234 at attempt 0 gives ".gdsedit-1234-0.tmp".
std::string TempNameOf(pid_t pid, int attempt) {
  return ".gdsedit-" + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp";
}

// What setting a case up gives: why it cannot be made here (then skipped),
// and entries the save must remove (stale temporary files).
struct Made {
  std::string skip;
  // Names relative to the case's folder, as FolderState keys them.
  std::vector<std::string> gone;
};

// The cases fill this by position, so a field added or moved in the middle shifts the values of
// every case. The defaults let a case stop after the last field it cares about.
struct WriterCase {
  const char* what;
  // Runs in the test's own process and as its user, even when the save itself runs as an ordinary
  // user.
  std::function<Made(TempDir& dir)> make;
  const char* target;
  Bytes bytes = kNew;
  bool as_user = false;  // permission bits bind only an ordinary user
  WriteCalls calls = {};
  SaveResult result = SaveResult::Saved;
  const char* reason = "";
  // For a save through a symbolic link this names the link's target, not the link. Any name left
  // out must come through unchanged, which is how the link itself is checked.
  std::vector<std::string> written = {};  // names holding `bytes` afterwards
  bool in_place = false;                  // ... under their old inode
};

// Packs the result as one digit followed by the reason: value 2 with "is a FIFO" becomes "2is a
// FIFO". Decode reads back a single character, so the values of SaveResult must stay below 10.
// Other fields of FileWrite do not cross over.
std::string Encode(const FileWrite& written) { return std::to_string(static_cast<int>(written.result)) + written.reason; }

FileWrite Decode(const std::string& text) {
  FileWrite written;
  // Empty text has no digit to read, so it becomes 9 with an empty reason; without the separate
  // branch below, substr(1) on an empty string would throw.
  written.result = static_cast<SaveResult>(text.empty() ? 9 : text[0] - '0');
  written.reason = text.empty() ? "" : text.substr(1);
  return written;
}

Made Nothing(TempDir&) { return {}; }

// The mode is set by chmod, which the umask does not touch. 0640 also differs from the 0644 a new
// file gets under the common umask 022, so a replacement that lost the old mode would show.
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
    // Stands in for the write call: 10 of the 500 bytes reach the file, then the child kills
    // itself. SIGKILL cannot be caught, so no cleanup in the child runs and its temporary file
    // stays behind under the child's process id.
    dying.write = [](int fd, const void* data, size_t) -> ssize_t {
      [[maybe_unused]] const ssize_t part = write(fd, data, 10);
      raise(SIGKILL);
      return -1;
    };
    WriteFileAtomically(target, kNew, dying);
    // Reached only if the save ends without calling the write above. _exit keeps the child from
    // running the test program's exit handlers or flushing output buffers copied by the fork.
    _exit(0);
  }
  int status = 0;
  // Reaping the child matters: until then it is a zombie whose process id still exists, and its
  // file could pass for that of a live process.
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
                     // The link text is relative, so it resolves against the folder the link is
                     // in, wherever the temporary folder lies.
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
  // A rename onto a.GDS would give that name a new inode and leave b.GDS with the old bytes, so
  // both names are expected to hold the new bytes under the old inode.
  cases.push_back({"a hard link: both names keep one file, in place",
                   [](TempDir& dir) {
                     WriteBytes(dir / "a.GDS", kOld);
                     link((dir / "a.GDS").c_str(), (dir / "b.GDS").c_str());
                     return Made{};
                   },
                   "a.GDS", kNew, false, {}, SaveResult::Saved, "", {"a.GDS", "b.GDS"}, true});
  // Renaming over a file needs write permission on the folder, not on the file, so here a plain
  // rename would succeed. The refusal has to come from the file's own bits.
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
                     // Comes last, since an ordinary user could no longer make the file once the
                     // folder has lost its write bit.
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
                     // Root owns the file and 0666 lets the ordinary user write it. A replacement
                     // would belong to that user instead, which the owner and inode checks would
                     // both catch.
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
  // Opening a FIFO for writing normally blocks until a reader comes, so a writer that did not
  // refuse it could hang the test.
  cases.push_back({"a FIFO",
                   [](TempDir& dir) {
                     mkfifo((dir / "fifo.GDS").c_str(), 0666);
                     return Made{};
                   },
                   "fifo.GDS", kNew, false, {}, SaveResult::CannotCreate, "is a FIFO"});
  cases.push_back({"a device node",
                   [](TempDir& dir) {
                     // Making a device node takes privileges that containers and ordinary users
                     // often lack, so a failure skips the case and gives the system's reason.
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
                     // Takes attempts 0 to 99 under this process's id, which is the right one
                     // because this case saves without changing user. The victim is not among the
                     // written names, so following any of these links would show as a change to
                     // its 7 bytes.
                     for (int n = 0; n < 100; ++n) symlink("victim.txt", (dir / TempNameOf(getpid(), n)).c_str());
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::CannotCreate, "every name for a temporary file is taken"});
  cases.push_back({"links planted at all but the last of those names",
                   [](TempDir& dir) {
                     OldFile(dir);
                     WriteBytes(dir / "victim.txt", Pattern(7, 3));
                     // Stops at 98, leaving only attempt 99 free. Together with the case above
                     // this pins the number of attempts at exactly 100.
                     for (int n = 0; n < 99; ++n) symlink("victim.txt", (dir / TempNameOf(getpid(), n)).c_str());
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::Saved, "", {"old.GDS"}});
  cases.push_back({"a full disk",
                   [](TempDir& dir) {
                     // Mounted before any file is made, because a mount hides what the folder
                     // held. With 4 KiB pages the 100 bytes of old.GDS already use up the whole
                     // disk, so a temporary file beside it gets no room for data.
                     if (!dir.MountTmpfs("size=4k")) return Made{"mounting a tmpfs is not permitted here", {}};
                     OldFile(dir);
                     return Made{};
                   },
                   "old.GDS", kNew, false, {}, SaveResult::WriteFailed, "No space left on device"});
  // The contents are 6000 bytes because the usual 500 would fit in the page the file already has.
  // 6000 bytes need two pages, more than this disk has in all.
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
  // Fails as the system call would, with -1 and errno set; the expected reason is the system's
  // text for ENOSPC.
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
                     // Comes after OldFile, as the killed save needs its target, and before the
                     // files below, whose names need the dead child's id.
                     const pid_t killed = KilledSave(dir / "old.GDS");
                     // Not stale: a live process's, another user's, a name not ours.
                     WriteBytes(dir / TempNameOf(1, 0), Bytes(3, 0));
                     WriteBytes(dir / TempNameOf(killed, 7), Bytes(3, 0));
                     // By its name this file is as stale as the child's own; only its owner sets
                     // it apart. Giving a file away usually takes root, so the outcome is kept for
                     // the step below.
                     const bool given = chown((dir / TempNameOf(killed, 7)).c_str(), 65534, 65534) == 0;
                     WriteBytes(dir / ".gdsedit-notes.tmp", Bytes(3, 0));
                     // Without the change of owner this would be one more stale file of our own,
                     // which the save may rightly remove, so it must be gone before the first
                     // snapshot.
                     if (!given) unlink((dir / TempNameOf(killed, 7)).c_str());
                     // Attempt 0, because nothing stood in the way of the child's first name.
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
      // Goes on to the next case; GTEST_SKIP would leave the test and drop the cases after this
      // one.
      continue;
    }
    // Backups that cannot go beside their file go here; every case ends
    // with none left.
    TempDir state;
    ASSERT_TRUE(state.ok());
    // Open to all, so that a save run as an ordinary user can make its backup folder in here.
    chmod(state.Path().c_str(), 0777);
    WriteCalls calls = c.calls;
    calls.in_place.state_folder = state / "gdsedit";
    const std::map<std::string, FileState> before = FolderState(dir.Path());
    const std::string target = dir / c.target;
    const auto save = [&] { return Encode(WriteFileAtomically(target, c.bytes, calls)); };
    // Holds no value when the switch to an ordinary user is not possible, which is a skip and not
    // a failed save.
    const std::optional<std::string> outcome = c.as_user ? test::RunAsOrdinaryUser(save) : save();
    if (!outcome) {
      std::cout << "[  SKIP    ] " << c.what << ": cannot run as an ordinary user here\n";
      continue;
    }
    const FileWrite written = Decode(*outcome);
    EXPECT_EQ(written.result, c.result);
    EXPECT_EQ(written.reason, c.reason);

    const std::map<std::string, FileState> after = FolderState(dir.Path());
    // Each old entry meets one of three fates: listed as gone, it must be missing; not listed as
    // written, it must be identical; listed as written, it is left to the last loop.
    for (const auto& [name, was] : before) {
      if (Contains(made.gone, name)) {
        EXPECT_EQ(after.count(name), 0u) << name << " was left";
      } else if (!Contains(c.written, name)) {
        // The count is tested first because at() throws on a missing name.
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
      // An ASSERT, since the lookup below would throw if the name were missing.
      ASSERT_EQ(after.count(name), 1u) << name;
      const FileState& now = after.at(name);
      EXPECT_TRUE(now.bytes == AsText(c.bytes)) << name << " holds " << now.bytes.size() << " other bytes";
      // A file the save created has no earlier mode, owner or inode to compare with.
      if (before.count(name) == 0) continue;
      const FileState& was = before.at(name);
      EXPECT_EQ(now.mode, was.mode) << name;
      EXPECT_EQ(now.uid, was.uid) << name;
      EXPECT_EQ(now.gid, was.gid) << name;
      if (c.in_place) {
        EXPECT_EQ(now.inode, was.inode) << name << " was not written in place";
      } else {
        // A replacement is written while the old file still exists, so the two cannot share an
        // inode number.
        EXPECT_NE(now.inode, was.inode) << name << " was not replaced";
      }
    }
  }
}

TEST(FileWriterTest, ANewFileIsNeverMadeOverAnythingThere) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteBytes(dir / "taken.GDS", kOld);
  // A dangling link counts as something there: the name is taken although opening it for reading
  // would fail.
  symlink("missing.GDS", (dir / "link.GDS").c_str());
  const std::map<std::string, FileState> before = FolderState(dir.Path());
  for (const char* name : {"taken.GDS", "link.GDS"}) {
    SCOPED_TRACE(name);
    const FileWrite written = WriteNewFile(dir / name, kNew);
    EXPECT_EQ(written.result, SaveResult::CannotCreate);
    EXPECT_EQ(written.error, EEXIST);
  }
  // Also shows that missing.GDS was not made through the link.
  EXPECT_EQ(FolderState(dir.Path()), before);

  // A link to nothing may be followed where asked: its target is made.
  EXPECT_TRUE(WriteNewFile(dir / "link.GDS", kNew, {}, NewFileLinks::Follow).ok());
  EXPECT_EQ(test::ReadBytes(dir / "missing.GDS"), kNew);
  EXPECT_TRUE(WriteNewFile(dir / "fresh.GDS", kNew).ok());
  EXPECT_EQ(test::ReadBytes(dir / "fresh.GDS"), kNew);
}

TEST(FileReaderTest, ReadsNeverBlockAndSayWhyNot) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that blocks would hang the test instead of failing it.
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
    // Larger than the 100 bytes of the file, so its whole contents fit.
    Bytes buffer(1000);
    size_t got = 0;
    std::string reason;
    EXPECT_EQ(ReadFilePrefix(dir / c.name, buffer, got, &reason), c.result);
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_EQ(NotARegularFile(dir / "fifo"), "is a FIFO");
  EXPECT_EQ(NotARegularFile(dir / "file"), std::nullopt);
  // A missing file gives no objection here, while ReadFilePrefix reports it as NotFound; callers
  // cannot take nullopt to mean that the file exists.
  EXPECT_EQ(NotARegularFile(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace gds
