// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated chip's file against the file system a user really has, and
// several editors on one file: it is the chip's memory and nothing else,
// never written over anything that is not a cells file, and taken for the
// length of each device command so that editors take turns at the chip.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cable/chip_file.h"
#include "cable/sim_cable.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "cable_test_support.h"
#include "support/file_state.h"

namespace gds {
namespace {

using test::FileState;
using test::FolderState;
using test::TempDir;
using test::TestClock;
using test::Warnings;

// Runs whole device commands on SimCable objects that keep their chip in a file, then checks what
// is left on disk and what was warned. A table of cases prepares one folder each, and one test
// runs a Program and a Read on every case and compares the folder before and after. The remaining
// tests cover two cables on one file, a lock held by another process, and a file replaced between
// commands. Each command runs from BeginCommand to EndCommand, and the file is held for that
// stretch. The text built here is the exact content expected of the file, so a change of its
// format must be made here too.
std::string CellsText(const FuseImage& image) {
  std::string text = "gds-sim-chip 2\nchip ispGDS22\n";
  for (const FuseRow& row : image) {
    // Every cell of the row is written, also those past StoredCells, and any value but 0 becomes a
    // 1.
    for (uint8_t cell : row) text += cell != 0 ? '1' : '0';
    text += '\n';
  }
  return text;
}

// A chip image that differs from an erased chip in every row, as stored.
FuseImage Programmed(const FuseImage& erased, int seed) {
  FuseImage image = erased;
  for (int r = 0; r < kFuseRows; ++r) {
    // Cells past StoredCells keep their erased value, since the tests compare whole images. In row
    // 0, seed 1 gives 1 1 0 1 1 0 and seed 2 gives 1 0 1 1 0 1, so a design cannot be mistaken for
    // the other.
    for (int c = 0; c < SimChip::StoredCells(r); ++c) image[r][c] = ((r + c + seed) % 3) != 0;
  }
  return image;
}

// Built on first use and then shared by reference; Programmed copies it before changing cells.
const FuseImage& Erased() {
  static const FuseImage erased = SimChip(0x72).Cells();
  return erased;
}

// One device command, as the editor makes it: the cable taken, probed, the
// chip programmed, the cable given back. False when no cable answered.
bool ProgramCommand(SimCable& cable, Timebase& clock, const FuseImage& image) {
  IspLink link;
  link.cable = &cable;
  link.time = &clock;
  cable.BeginCommand(0);
  const bool attached = ProbeCable(link);
  if (attached) ProgramChip(link, image);
  // This runs after a failed probe too, so a refused command is closed like any other. The result
  // tells only whether a cable answered; the tests judge the programming by the cells.
  cable.EndCommand();
  return attached;
}

// Takes the cells straight from the simulated chip instead of reading them over the link. They are
// copied before EndCommand, while the file is still held, and are filled in even when no cable
// answered, so callers must check the result first.
bool ReadCommand(SimCable& cable, Timebase& clock, FuseImage& cells) {
  cable.BeginCommand(0);
  IspLink link;
  link.cable = &cable;
  link.time = &clock;
  const bool attached = ProbeCable(link);
  cells = cable.Chip()->Cells();
  cable.EndCommand();
  return attached;
}

// What preparing a case returns: an empty skip means the folder is ready, any other text is
// printed and the case passed over.
struct Made {
  std::string skip;  // why the case cannot be made here
};

// One row of the table. Names that are not in written must come through the run unchanged, so a
// row without any demands an untouched folder.
struct ChipFileCase {
  const char* what;
  std::function<Made(TempDir& dir)> make;
  const char* file;             // GDS_SIM_FILE, in the folder
  bool as_user = false;         // permission bits bind only an ordinary user
  const char* warning = "";     // part of the one warning line; "" for none
  std::vector<std::string> written = {};  // names holding the programmed cells afterwards
  // True demands that the inode stays the same; false demands nothing about it.
  bool in_place = false;
};

Made Nothing(TempDir&) { return {}; }

// Stores an erased chip, so finding the programmed cells later proves that the file was written.
// It returns an empty Made so that a case can end with this call.
Made CellsFile(TempDir& dir, const std::string& name) {
  test::WriteText(dir / name, CellsText(Erased()));
  return {};
}

std::vector<ChipFileCase> ChipFileCases() {
  std::vector<ChipFileCase> cases;
  cases.push_back({"no file yet: made", Nothing, "chip.cells", false, "", {"chip.cells"}});
  cases.push_back({"a cells file: replaced", [](TempDir& d) { return CellsFile(d, "chip.cells"); }, "chip.cells",
                   false, "", {"chip.cells"}});
  cases.push_back({"a text file", [](TempDir& d) {
                     test::WriteText(d / "notes.txt", "two lines\nof text\n");
                     return Made{};
                   },
                   "notes.txt", false, "not a simulated chip's cells file; the simulated chip keeps its cells in memory"});
  cases.push_back({"a cells file with more after it", [](TempDir& d) {
                     // The header and all rows are valid here, so the extra line is noticed only
                     // by a check that looks past the last row.
                     test::WriteText(d / "chip.cells", CellsText(Erased()) + "my notes\n");
                     return Made{};
                   },
                   "chip.cells", false, "more than a simulated chip's cells file holds"});
  cases.push_back({"an unreadable file", [](TempDir& d) {
                     // With the folder open to everyone, only the file's own mode can be the cause
                     // of the refusal.
                     chmod(d.Path().c_str(), 0777);
                     CellsFile(d, "chip.cells");
                     chmod((d / "chip.cells").c_str(), 0200);
                     return Made{};
                   },
                   "chip.cells", true, "Permission denied; the simulated chip keeps its cells in memory"});
  cases.push_back({"a write-protected cells file", [](TempDir& d) {
                     chmod(d.Path().c_str(), 0777);
                     CellsFile(d, "chip.cells");
                     // In an open folder a new file could still be renamed over this one; the case
                     // demands that the file's own write protection counts all the same.
                     chmod((d / "chip.cells").c_str(), 0444);
                     return Made{};
                   },
                   "chip.cells", true, "Permission denied; the simulated chip keeps its cells in memory"});
  cases.push_back({"a writable cells file in a folder that takes no new files: in place", [](TempDir& d) {
                     CellsFile(d, "chip.cells");
                     chmod((d / "chip.cells").c_str(), 0666);
                     // The folder is closed last, because the cells file has to be created in it
                     // first. With no room for a temporary file, the cells must go into the
                     // existing file, which keeps its inode.
                     chmod(d.Path().c_str(), 0555);
                     return Made{};
                   },
                   "chip.cells", true, "", {"chip.cells"}, true});
  cases.push_back({"a FIFO", [](TempDir& d) {
                     // Opening a FIFO for reading normally blocks until a writer comes, and none
                     // does here, so such an open would hang the test.
                     mkfifo((d / "fifo").c_str(), 0666);
                     return Made{};
                   },
                   "fifo", false, "is a FIFO; the simulated chip keeps its cells in memory"});
  cases.push_back({"a device node", [](TempDir& d) {
                     // Making a device node takes privileges, so a refusal skips the case instead
                     // of failing it.
                     if (mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                       return Made{std::string("no device node can be made here: ") + std::strerror(errno)};
                     }
                     return Made{};
                   },
                   "null", false, "is a device; the simulated chip keeps its cells in memory"});
  cases.push_back({"a folder", [](TempDir& d) {
                     mkdir((d / "cells").c_str(), 0755);
                     return Made{};
                   },
                   "cells", false, "is a directory; the simulated chip keeps its cells in memory"});
  cases.push_back({"a symbolic link: stays, its target gets the cells", [](TempDir& d) {
                     CellsFile(d, "real.cells");
                     // The target is relative to the link's folder. Only real.cells may change, so
                     // replacing the link with a regular file fails the case.
                     symlink("real.cells", (d / "link.cells").c_str());
                     return Made{};
                   },
                   "link.cells", false, "", {"real.cells"}});
  cases.push_back({"a dangling symbolic link: its target is made", [](TempDir& d) {
                     symlink("missing.cells", (d / "link.cells").c_str());
                     return Made{};
                   },
                   "link.cells", false, "", {"missing.cells"}});
  cases.push_back({"a hard link: both names keep one file, in place", [](TempDir& d) {
                     CellsFile(d, "a.cells");
                     // A new file renamed over a.cells would part the two names and leave b.cells
                     // with the old cells, hence the write in place.
                     link((d / "a.cells").c_str(), (d / "b.cells").c_str());
                     return Made{};
                   },
                   "a.cells", false, "", {"a.cells", "b.cells"}, true});
  cases.push_back({"links planted at every name a temporary file could take", [](TempDir& d) {
                     CellsFile(d, "chip.cells");
                     test::WriteText(d / "victim.txt", "victim\n");
                     for (int n = 0; n < 100; ++n) {
                       // The names depend on the process: with process ID 4242 they run from
                       // .gdsedit-4242-0.tmp to .gdsedit-4242-99.tmp. The case therefore has to
                       // run in this same process, and victim.txt shows whether any link was
                       // followed.
                       const std::string name = ".gdsedit-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
                       symlink("victim.txt", (d / name).c_str());
                     }
                     return Made{};
                   },
                   "chip.cells", false, "every name for a temporary file is taken; the simulated chip keeps its cells in memory"});
  cases.push_back({"a full disk", [](TempDir& d) {
                     // The cells file uses up the tiny file system, so there is no space for a
                     // second copy, and the old file must survive whole.
                     if (!d.MountTmpfs("size=4k")) return Made{"mounting a tmpfs is not permitted here"};
                     return CellsFile(d, "chip.cells");
                   },
                   "chip.cells", false, "No space left on device; the simulated chip keeps its cells in memory"});
  return cases;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ChipFileTest, EveryCaseWritesOnlyACellsFileOrNone) {
  const FuseImage programmed = Programmed(Erased(), 1);
  for (const ChipFileCase& c : ChipFileCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Made made = c.make(dir);
    if (!made.skip.empty()) {
      std::cout << "[  SKIP    ] " << c.what << ": " << made.skip << "\n";
      continue;
    }
    // Where a backup goes when the folder takes none; none is left.
    TempDir state;
    ASSERT_TRUE(state.ok());
    // The run may be made as an ordinary user, who must be able to create a backup here.
    chmod(state.Path().c_str(), 0777);
    // Taken after the case is prepared, so that everything make created counts as already there.
    const std::map<std::string, FileState> before = FolderState(dir.Path());
    // A run of the editor: the cable made, one Program, one Read, the end.
    // Whatever the file, the chip holds what was programmed for the run.
    const auto run = [&] {
      TestClock clock;
      Warnings warnings;
      // The cable lives only as long as this run, so whatever its destructor does to the file is
      // done before the folder is looked at again.
      SimCable cable(clock, 22, dir / c.file, warnings.Sink(), state.Path());
      FuseImage read{};
      // Failures travel as text with a leading "!", because a string is all that RunAsOrdinaryUser
      // hands back; the caller turns them into test failures.
      if (!ProgramCommand(cable, clock, programmed) || !ReadCommand(cable, clock, read)) return std::string("!no cable");
      if (read != programmed) return std::string("!the chip forgot what was programmed");
      std::string said;
      for (const std::string& line : warnings.lines) said += line + "\n";
      return said;
    };
    const std::optional<std::string> said = c.as_user ? test::RunAsOrdinaryUser(run) : run();
    if (!said) {
      std::cout << "[  SKIP    ] " << c.what << ": cannot run as an ordinary user here\n";
      continue;
    }
    ASSERT_FALSE(said->starts_with("!")) << said->substr(1);
    if (*c.warning == '\0') {
      EXPECT_EQ(*said, "");
    } else {
      // Program and Read both meet the same file, yet only one line may be given for the whole
      // run.
      EXPECT_EQ(std::count(said->begin(), said->end(), '\n'), 1) << *said;
      EXPECT_NE(said->find(dir / c.file), std::string::npos) << *said;
      EXPECT_NE(said->find(c.warning), std::string::npos) << *said;
    }

    const std::map<std::string, FileState> after = FolderState(dir.Path());
    EXPECT_TRUE(FolderState(state.Path()).empty()) << "a backup was left";
    for (const auto& [name, was] : before) {
      if (Contains(c.written, name)) continue;
      // Looking the name up first keeps at() from throwing when the file has vanished, which is a
      // failure as well.
      EXPECT_TRUE(after.count(name) && after.at(name) == was) << name << " changed";
    }
    for (const auto& [name, now] : after) {
      if (before.count(name) == 0) {
        EXPECT_TRUE(Contains(c.written, name)) << name << " appeared";
      }
    }
    for (const std::string& name : c.written) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_EQ(after.at(name).bytes, CellsText(programmed)) << name;
      // A file made by the run has no earlier mode or inode to compare with.
      if (before.count(name) == 0) continue;
      EXPECT_EQ(after.at(name).mode, before.at(name).mode) << name;
      if (c.in_place) {
        EXPECT_EQ(after.at(name).inode, before.at(name).inode) << name;
      }
    }
  }
}

TEST(ChipFileTest, TwoEditorsTakeTurnsAtOneChip) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "chip.cells";
  TestClock clock;
  Warnings warnings;
  // Both started before anything was programmed.
  SimCable first(clock, 22, path, warnings.Sink());
  // Two cables in one process play the two editors, so the hold on the file must work between
  // objects and not just between processes.
  SimCable second(clock, 22, path, warnings.Sink());

  const FuseImage one = Programmed(Erased(), 1);
  ASSERT_TRUE(ProgramCommand(first, clock, one));
  FuseImage read{};
  // The second cable was made before this design existed, so it must take the cells from the file
  // anew when its command begins.
  ASSERT_TRUE(ReadCommand(second, clock, read));
  EXPECT_EQ(read, one) << "a Read in the second editor does not give the first one's design";

  const FuseImage two = Programmed(Erased(), 2);
  ASSERT_TRUE(ProgramCommand(second, clock, two));
  ASSERT_TRUE(ReadCommand(first, clock, read));
  EXPECT_EQ(read, two);

  // While one holds the chip for a command, the other finds no cable.
  first.BeginCommand(0);
  ASSERT_FALSE(ProgramCommand(second, clock, one));
  first.EndCommand();
  // Both cables warn into the same list, so a single line also shows that the earlier commands
  // gave no warning.
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_NE(warnings.lines[0].find("in use by another program"), std::string::npos) << warnings.lines[0];
  EXPECT_EQ(test::ReadText(path), CellsText(two)) << "the refused Program changed the chip";
  // The refusal must not last: once the first cable lets go, the second works again and finds the
  // design from before.
  ASSERT_TRUE(ReadCommand(second, clock, read));
  EXPECT_EQ(read, two);
}

TEST(ChipFileTest, ALockHeldByAnotherProcessMeansNoCableAndNoWait) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "chip.cells";
  test::WriteText(path, CellsText(Erased()));
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The child takes the lock and reports on one pipe, then keeps it until a byte arrives on the
  // other. This fixes the order of events without any sleeping.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    const char locked = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    [[maybe_unused]] const ssize_t said = write(ready[1], &locked, 1);
    char any;
    [[maybe_unused]] const ssize_t heard = read(release[0], &any, 1);
    // Leaving by _exit keeps the child from running the rest of the tests or flushing output
    // buffers copied from the parent. Its exit closes the descriptor and so releases the lock.
    _exit(0);
  }
  char locked = 'n';
  // Waiting for this byte makes sure the lock is held before the cable tries the file.
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');

  TestClock clock;
  Warnings warnings;
  SimCable cable(clock, 22, path, warnings.Sink());
  const FuseImage one = Programmed(Erased(), 1);
  // The holder lets go only after the write further down, so a cable that waited for the lock
  // would hang here.
  EXPECT_FALSE(ProgramCommand(cable, clock, one));
  EXPECT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(test::ReadText(path), CellsText(Erased()));

  [[maybe_unused]] const ssize_t sent = write(release[1], "x", 1);
  int status = 0;
  // The lock is certain to be gone only when the child has ended, so this must come before the
  // second Program.
  waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_TRUE(ProgramCommand(cable, clock, one));
  EXPECT_EQ(test::ReadText(path), CellsText(one));
}

TEST(ChipFileTest, ACellsFileReplacedByTextDuringTheRunIsLeftAlone) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "chip.cells";
  TestClock clock;
  Warnings warnings;
  SimCable cable(clock, 22, path, warnings.Sink());
  ASSERT_TRUE(ProgramCommand(cable, clock, Programmed(Erased(), 1)));
  // The text arrives between two commands, after the cable has already accepted and written the
  // file, so an earlier check of its content is not enough.
  test::WriteText(path, "someone's notes\n");
  const FuseImage two = Programmed(Erased(), 2);
  // The command still succeeds, because the chip goes on in memory; the checks below find the new
  // design there and the notes on disk.
  ASSERT_TRUE(ProgramCommand(cable, clock, two));
  EXPECT_EQ(test::ReadText(path), "someone's notes\n");
  EXPECT_EQ(cable.Chip()->Cells(), two);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_NE(warnings.lines[0].find("not a simulated chip's cells file"), std::string::npos) << warnings.lines[0];
}

}  // namespace
}  // namespace gds
