// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog as a process against what a write in place meets at its
// backup's name: the backup a killed write left (the only good copy of the
// old design), several of them, a FIFO, a device, a folder, a link,
// another user's file, a file others may write; and a next write that
// fails under a file size limit. Whatever is there stays exactly as it
// was, and only our own backups are named, each with its time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/cli/tool_process.h"
#include "core/design_text.h"
#include "support/design_samples.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::FileState;
using test::FolderState;
using test::TempDir;
using test::ToolOptions;
using test::Show;
using test::ToolRun;

constexpr std::time_t kKilledAt = 1612325106;      // 2021-02-03 04:05:06 UTC
constexpr std::time_t kKilledAgainAt = 1657271411;  // 2022-07-08 09:10:11 UTC
const std::string kTorn = "device ispGDS22\npin A0 buf";  // what a killed write left in the file
const std::string kBefore = "the design before the killed write\n";

// Our backup as a killed write leaves it: this user's, 0600, dated.
void PutBackup(const std::string& path, std::time_t at) {
  test::WriteText(path, kBefore);
  chmod(path.c_str(), 0600);
  const timespec times[2] = {{at, 0}, {at, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct Case {
  const char* what;
  // Puts something at or beside .d.txt.old; says why it cannot here, or "".
  std::function<std::string(const TempDir&)> make;
  std::vector<std::string> named;  // the backups the run names, in order
  long file_size_limit = -1;
};

std::string Said(const TempDir& dir, const std::vector<std::string>& named) {
  std::string said;
  for (const std::string& line : named) {
    said += "gdsprog: An interrupted save left the old design in " + dir.Path() + "/" + line + "\n";
  }
  return said;
}

TEST(Backups, NothingAtABackupsNameIsEverReplacedAndOnlyOursAreNamed) {
  const std::vector<Case> cases = {
      {"our backup, the only good copy",
       [](const TempDir& dir) {
         PutBackup(dir / ".d.txt.old", kKilledAt);
         return std::string();
       },
       {".d.txt.old (2021-02-03 04:05:06)"}},
      {"two of ours, from two killed writes",
       [](const TempDir& dir) {
         PutBackup(dir / ".d.txt.old", kKilledAt);
         PutBackup(dir / ".d.txt.old-2", kKilledAgainAt);
         return std::string();
       },
       {".d.txt.old (2021-02-03 04:05:06)", ".d.txt.old-2 (2022-07-08 09:10:11)"}},
      {"a FIFO",
       [](const TempDir& dir) {
         mkfifo((dir / ".d.txt.old").c_str(), 0600);
         return std::string();
       },
       {}},
      {"a device node",
       [](const TempDir& dir) {
         if (mknod((dir / ".d.txt.old").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return std::string();
         return std::string("no device node can be made here: ") + std::strerror(errno);
       },
       {}},
      {"a folder",
       [](const TempDir& dir) {
         mkdir((dir / ".d.txt.old").c_str(), 0700);
         return std::string();
       },
       {}},
      {"a link to a file of ours elsewhere",
       [](const TempDir& dir) {
         PutBackup(dir / "mine.txt", kKilledAt);
         symlink("mine.txt", (dir / ".d.txt.old").c_str());
         return std::string();
       },
       {}},
      {"another user's file, planted in a shared folder",
       [](const TempDir& dir) {
         PutBackup(dir / ".d.txt.old", kKilledAt);
         if (chown((dir / ".d.txt.old").c_str(), 65534, 65534) == 0) return std::string();
         return std::string("cannot give a file to another user here");
       },
       {}},
      {"a file of ours that others may write",
       [](const TempDir& dir) {
         PutBackup(dir / ".d.txt.old", kKilledAt);
         chmod((dir / ".d.txt.old").c_str(), 0620);
         return std::string();
       },
       {}},
      // The next write fails: the design does not fit under the limit,
      // but the backup of the torn file would.
      {"our backup, and a next write that fails",
       [](const TempDir& dir) {
         PutBackup(dir / ".d.txt.old", kKilledAt);
         return std::string();
       },
       {".d.txt.old (2021-02-03 04:05:06)"}, 200},
  };
  const std::string design = FormatDesignText(test::SampleDesigns()[4].design);
  ASSERT_GT(design.size(), 200u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, state;
    ASSERT_TRUE(dir.ok() && state.ok());
    test::WriteBytes(dir / "d.gds", test::SavedBytes(test::SampleDesigns()[4].design));
    // Hard-linked, so written in place, with a backup.
    test::WriteText(dir / "d.txt", kTorn);
    ASSERT_EQ(link((dir / "d.txt").c_str(), (dir / "e.txt").c_str()), 0);
    if (const std::string skip = c.make(dir); !skip.empty()) {
      std::cout << "[  SKIP    ] " << c.what << ": " << skip << "\n";
      continue;
    }
    const std::map<std::string, FileState> before = FolderState(dir.Path());
    const std::map<std::string, std::string> variables = {{"TZ", "UTC"}, {"XDG_STATE_HOME", state.Path()}};
    ToolOptions options;
    options.file_size_limit = c.file_size_limit;

    // A reader names the same backups, and changes nothing.
    ToolRun run = test::RunProgram(GDS_PROGRAM, {"convert", "d.txt", "--to", "txt", "-"}, variables, dir.Path());
    EXPECT_EQ(run.code, 2) << Show(run);
    EXPECT_EQ(run.err, Said(dir, c.named) + "gdsprog: d.txt:2: expected a pin mode (open, buffer, inverter, vcc, "
                                               "gnd, wire), got \"buf\"\n");
    EXPECT_EQ(FolderState(dir.Path()), before);

    run = test::RunProgram(GDS_PROGRAM, {"convert", "d.gds", "d.txt"}, variables, dir.Path(), options);
    std::map<std::string, FileState> expected = before;
    if (c.file_size_limit < 0) {
      EXPECT_EQ(run.code, 0) << Show(run);
      EXPECT_EQ(run.err, Said(dir, c.named));
      expected["d.txt"].bytes = expected["e.txt"].bytes = design;
    } else {
      EXPECT_EQ(run.code, 2) << Show(run);
      EXPECT_EQ(run.err, Said(dir, c.named) + "gdsprog: d.txt: writing failed: File too large; nothing was written\n");
    }
    EXPECT_EQ(FolderState(dir.Path()), expected);
    EXPECT_TRUE(FolderState(state.Path()).empty()) << "a backup went to the state folder";
  }
}

}  // namespace
}  // namespace gds
