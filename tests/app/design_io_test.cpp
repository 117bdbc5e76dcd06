// SPDX-License-Identifier: GPL-3.0-or-later
// Design files on real files in a fresh folder per test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "core/design.h"
#include "app/design_io.h"
#include "app/formats.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "support/design_samples.h"
#include "support/image_text.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

using test::Bytes;
using test::ClearedImage;
using test::ReadBytes;
using test::WriteBytes;

// Lays the image out as the file holds it: the two type bytes, then the cells row by row, one byte
// each. Tests compare whole files with the result, so a misplaced byte shows as well as a wrong
// one.
Bytes FileBytesOf(uint8_t type0, uint8_t type1, const FuseImage& image) {
  Bytes bytes{type0, type1};
  for (const FuseRow& row : image) bytes.insert(bytes.end(), row.begin(), row.end());
  return bytes;
}

// An image that is not a cleared one, with odd cell values in it.
FuseImage Pattern() {
  // The values run from 0 to 4: row 0 starts 0, 3, 1, 4, 2, and row 1 starts 2, 0, 3, 1, 4.
  // Neighbouring rows and cells differ, so swapped or shifted cells change the image, and values
  // above 1 show whether bytes are kept as they are.
  FuseImage image;
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) image[r][c] = static_cast<uint8_t>((r * 7 + c * 3) % 5);
  }
  return image;
}

// A design file read as Load File reads it.
FileLoad ReadDesignFile(const std::string& path) { return LoadFile(path, DesignFileFormat(), {.shown = path}); }

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// folder. That is what lets tests compare dir.Names() with the exact set of files they made.
class DesignFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without its folder.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  test::TempDir dir;
};

// A mended fault: a name typed with its extension used to get a second one
// (design18.GDS.GDS).
TEST(DesignFileNameTest, AppendsTheExtensionUnlessTheNameEndsInItInAnyCase) {
  // The dot belongs to the extension and something must stand before it: "GDS" and ".GDS" both get
  // another one, while "old.gds" keeps its own spelling. An empty name becomes the bare extension.
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {{"chip", "chip.GDS"},       {"Mixed/Case", "Mixed/Case.GDS"}, {"old.GDS", "old.GDS"},
               {"old.gds", "old.gds"},     {"a.GdS", "a.GdS"},               {"x.txt", "x.txt.GDS"},
               {"x.GDSX", "x.GDSX.GDS"},   {"GDS", "GDS.GDS"},               {".GDS", ".GDS.GDS"},
               {"", ".GDS"}};
  for (const auto& c : cases) EXPECT_EQ(DesignFileName(c.typed), c.name) << c.typed;
}

TEST_F(DesignFileTest, ClearedDesignOfEachSizeIsSavedByteForByte) {
  // The type bytes expected in the file for each device size; 14 is the pair of zeros.
  const struct {
    int16_t size;
    uint8_t type0, type1;
  } cases[] = {{22, 0, 1}, {18, 1, 0}, {14, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Design design;
    design.DeviceType = c.size;
    ClearDesign(design);
    FuseImage fuse_map = BuildFuseMap(design);
    const std::string path = dir / "cleared.GDS";
    ASSERT_EQ(WriteDesignFile(path, c.size, fuse_map), SaveResult::Saved);
    EXPECT_EQ(ReadBytes(path), FileBytesOf(c.type0, c.type1, ClearedImage()));
  }
}

TEST_F(DesignFileTest, SaveAndLoadRoundTripAndReplaceAWholeFile) {
  const std::string path = dir / "trip.GDS";
  WriteBytes(path, Bytes(1000, 1));  // a longer old file is replaced entirely
  for (int16_t size : {22, 18, 14}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(WriteDesignFile(path, size, Pattern()), SaveResult::Saved);
    // The old file had 1000 bytes, so a size of 386 shows that nothing of it is left behind the
    // new contents.
    EXPECT_EQ(ReadBytes(path).size(), size_t{kDesignFileSize});
    const FileLoad loaded = ReadDesignFile(path);
    ASSERT_EQ(loaded.result, LoadResult::Loaded);
    EXPECT_EQ(loaded.contents.design.DeviceType, size);
    EXPECT_EQ(loaded.contents.image, Pattern());
  }
  // A temporary file left by one of the three saves would appear here as a second name.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"trip.GDS"});
}

TEST_F(DesignFileTest, TypeBytesNeverWrittenLoadAs22) {
  // Only the exact pairs 0, 0 and 1, 0 select 14 and 18; the other pairs here fall to 22. The pair
  // 2, 0 tells a comparison with 1 from a mere test for a nonzero byte.
  const struct {
    uint8_t type0, type1;
    int16_t size;
  } cases[] = {{0, 0, 14}, {1, 0, 18}, {0, 1, 22}, {1, 1, 22}, {2, 0, 22}, {0, 2, 22}, {255, 255, 22}};
  for (const auto& c : cases) {
    // A uint8_t would be streamed as a character; the conversion to int prints its number.
    SCOPED_TRACE(::testing::Message() << int{c.type0} << " " << int{c.type1});
    const std::string path = dir / "type.GDS";
    WriteBytes(path, FileBytesOf(c.type0, c.type1, ClearedImage()));
    const FileLoad loaded = ReadDesignFile(path);
    ASSERT_EQ(loaded.result, LoadResult::Loaded);
    EXPECT_EQ(loaded.contents.design.DeviceType, c.size);
  }
}

TEST_F(DesignFileTest, OnlyTheFirst386BytesCountAndShorterFilesAreRefused) {
  const Bytes good = FileBytesOf(1, 0, Pattern());
  // The boundary is 2 type bytes plus 384 cells. Sizes 0 and 1 lack even the type bytes, 2 has no
  // cells, and 385 misses just the last cell.
  const struct {
    size_t size;
    LoadResult result;
  } cases[] = {{0, LoadResult::Invalid},   {1, LoadResult::Invalid},   {2, LoadResult::Invalid},
               {385, LoadResult::Invalid}, {386, LoadResult::Loaded},  {387, LoadResult::Loaded},
               {5000, LoadResult::Loaded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes bytes = good;
    // Cuts the good file short or pads it with zeros. From 386 on, the type bytes and cells are
    // untouched, so the same design must come back whatever follows them.
    bytes.resize(c.size, 0);
    const std::string path = dir / "sized.GDS";
    WriteBytes(path, bytes);
    const FileLoad loaded = ReadDesignFile(path);
    EXPECT_EQ(loaded.result, c.result);
    if (c.result == LoadResult::Loaded) {
      EXPECT_EQ(loaded.contents.design.DeviceType, 18);
      EXPECT_EQ(loaded.contents.image, Pattern());
    } else {
      EXPECT_EQ(loaded.error, path + ": not a design file (" + std::to_string(c.size) + " bytes; a design file has 386)");
    }
  }
}

TEST_F(DesignFileTest, OddCellValuesSurviveLoadAndSave) {
  // Starts from a cleared image so that the three cells set below are the only unusual ones. Each
  // reaches a different part of the design: the matrix, the ID bits and the pin modes.
  FuseImage cells = ClearedImage();
  cells[0][15] = 2;    // Matrix[0][0] of an ispGDS22
  cells[11][0] = 200;  // IdBits[31]
  cells[13][0] = 2;    // pin-code cell of bottom pin 0: counts as 1
  const std::string path = dir / "odd.GDS";
  WriteBytes(path, FileBytesOf(0, 1, cells));

  const FileLoad loaded = ReadDesignFile(path);
  ASSERT_EQ(loaded.result, LoadResult::Loaded);
  Design design = loaded.contents.design;
  EXPECT_EQ(design.Matrix[0][0], 2);
  EXPECT_EQ(design.IdBits[31], 200);
  EXPECT_EQ(design.PinModes[1][0], pmOpen);

  // The map is built from the decoded design, not taken from loaded.contents.image, so the bytes
  // pass through both decoding and encoding before they are compared.
  ASSERT_EQ(WriteDesignFile(path, design.DeviceType, BuildFuseMap(design)), SaveResult::Saved);
  FuseImage expected = cells;
  // A pin mode is held as an enum value, so the 2 read as pmOpen is written back as 1. The matrix
  // and ID cells keep their bytes 2 and 200.
  expected[13][0] = 1;
  EXPECT_EQ(ReadBytes(path), FileBytesOf(0, 1, expected));
}

TEST_F(DesignFileTest, ADirectoryOfThatNameIsNoFile) {
  const std::string path = dir / "folder.GDS";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(FindFileIgnoringCase(path), std::nullopt);
  const FileLoad loaded = ReadDesignFile(path);
  EXPECT_EQ(loaded.result, LoadResult::NotFound);
  EXPECT_EQ(loaded.error, path + ": is a directory");
  EXPECT_EQ(WriteDesignFile(path, 22, Pattern()), SaveResult::CannotCreate);
  // The save must neither replace the directory nor leave a temporary file beside it.
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"folder.GDS"});
}

TEST_F(DesignFileTest, AMissingFolderIsAnInvalidPath) {
  const std::string path = dir / "no/such/folder/x.GDS";
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(WriteDesignFile(path, 22, Pattern()), SaveResult::CannotCreate);
  EXPECT_EQ(ReadDesignFile(path).result, LoadResult::NotFound);
  // Neither the save nor the load may create the folders missing from the path.
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(DesignFileTest, FileExistsCountsRegularFilesThroughLinks) {
  WriteBytes(dir / "file", Bytes(3, 0));
  // The link text is resolved from the folder that holds the link, not from the current directory,
  // so a bare name is enough.
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  EXPECT_TRUE(FileExists(dir / "file"));
  EXPECT_TRUE(FileExists(dir / "link"));
  EXPECT_FALSE(FileExists(dir / "dangling"));
  EXPECT_FALSE(FileExists(dir / "sub"));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
  // It exists and can be opened, but it is a character device and not a regular file.
  EXPECT_FALSE(FileExists("/dev/null"));
}

// Fault injection: each case breaks one step of the writer after the
// temporary file exists.
struct WriteFault {
  const char* what;
  WriteCalls calls;
};

std::vector<WriteFault> WriteFaults() {
  // Behaves as a failing system call does, with errno set and -1 returned. The lambdas below
  // capture it by value because they are called after this function has returned.
  auto fail_with = [](int error) {
    errno = error;
    return -1;
  };
  std::vector<WriteFault> faults;
  faults.push_back({"disk full at once", {}});
  faults.back().calls.write = [fail_with](int, const void*, size_t) -> ssize_t { return fail_with(ENOSPC); };
  faults.push_back({"disk full part way", {}});
  // Accepts 100 bytes in all and then reports a full disk. A first request for 386 bytes gets the
  // short count 100, and the request for the rest fails. The count lives in the closure, so it
  // carries on from call to call.
  faults.back().calls.write = [fail_with, written = size_t{0}](int fd, const void* data,
                                                               size_t size) mutable -> ssize_t {
    if (written >= 100) return fail_with(ENOSPC);
    const size_t now = std::min<size_t>(size, 100 - written);
    written += now;
    return write(fd, data, now);
  };
  faults.push_back({"write makes no progress", {}});
  // Zero is no error and sets no errno. A writer that only repeats until all bytes are out would
  // loop forever, so it has to treat no progress as a failure.
  faults.back().calls.write = [](int, const void*, size_t) -> ssize_t { return 0; };
  faults.push_back({"flush fails", {}});
  faults.back().calls.fsync = [fail_with](int) { return fail_with(EIO); };
  faults.push_back({"close fails", {}});
  faults.back().calls.close = [fail_with](int fd) {
    // The descriptor is really closed before the error is reported, so the test process does not
    // run out of descriptors.
    close(fd);
    return fail_with(EIO);
  };
  faults.push_back({"rename fails", {}});
  // The new contents are complete by now and only the replacement fails, so the temporary file has
  // to be removed at this late step too.
  faults.back().calls.rename = [fail_with](const char*, const char*) { return fail_with(EXDEV); };
  return faults;
}

TEST_F(DesignFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir / "keep.GDS";
  const Bytes old = FileBytesOf(0, 0, ClearedImage());
  for (const WriteFault& fault : WriteFaults()) {
    SCOPED_TRACE(fault.what);
    // Puts the old contents back for each fault, so that one failing case does not spoil the next.
    WriteBytes(path, old);
    EXPECT_EQ(WriteDesignFile(path, 22, Pattern(), fault.calls), SaveResult::WriteFailed);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"keep.GDS"});

    // Without an old file there is nothing afterwards.
    EXPECT_EQ(WriteDesignFile(dir / "new.GDS", 22, Pattern(), fault.calls), SaveResult::WriteFailed);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"keep.GDS"});
  }
}

TEST_F(DesignFileTest, AFullFileSystemLeavesTheOldFile) {
  // One page: the old file fills it, the new contents cannot be written.
  if (!dir.MountTmpfs("size=4k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::string path = dir / "full.GDS";
  const Bytes old = FileBytesOf(0, 0, ClearedImage());
  WriteBytes(path, old);
  // Makes sure the old file really fitted into the tiny file system; otherwise the comparison
  // after the save would mean nothing.
  ASSERT_EQ(ReadBytes(path), old);
  EXPECT_EQ(WriteDesignFile(path, 22, Pattern()), SaveResult::WriteFailed);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"full.GDS"});
}

TEST_F(DesignFileTest, AReadOnlyFileSystemIsAnInvalidPathAndStillLoads) {
  if (!dir.MountTmpfs("size=64k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::string path = dir / "ro.GDS";
  const Bytes old = FileBytesOf(1, 0, ClearedImage());
  WriteBytes(path, old);
  // The old file has to be written before this, since nothing can be created afterwards. The saves
  // then fail at creating a file, hence CannotCreate and not WriteFailed.
  ASSERT_TRUE(dir.RemountReadOnly());
  EXPECT_EQ(WriteDesignFile(path, 22, Pattern()), SaveResult::CannotCreate);
  EXPECT_EQ(WriteDesignFile(dir / "new.GDS", 22, Pattern()), SaveResult::CannotCreate);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"ro.GDS"});
  const FileLoad loaded = ReadDesignFile(path);
  EXPECT_EQ(loaded.result, LoadResult::Loaded);
  EXPECT_EQ(loaded.contents.design.DeviceType, 18);
}

TEST_F(DesignFileTest, AWriteProtectedFileInAWritableFolderIsNotReplaced) {
  // The folder lets anyone create files, so only the check of the target
  // itself stops the rename from replacing it.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  const std::string protected_path = dir / "protected.GDS";
  const std::string unreadable_path = dir / "unreadable.GDS";
  const Bytes old = FileBytesOf(0, 0, ClearedImage());
  WriteBytes(protected_path, old);
  WriteBytes(unreadable_path, old);
  ASSERT_EQ(chmod(protected_path.c_str(), 0444), 0);
  // Write permission without read permission: the file exists, so loading it must give CannotOpen
  // and not NotFound.
  ASSERT_EQ(chmod(unreadable_path.c_str(), 0200), 0);

  // Packs both results into the one int that comes back from the attempt: the save result in the
  // tens, the load result in the units. Results 2 and 3 would give 23, taken apart below by / 10
  // and % 10, which needs the load result to stay below 10.
  const auto attempt = [&] {
    const SaveResult saved = WriteDesignFile(protected_path, 22, Pattern()).result;
    const LoadResult loaded = ReadDesignFile(unreadable_path).result;
    return static_cast<int>(saved) * 10 + static_cast<int>(loaded);
  };
  // Permission bits do not bind root: run the attempt as an ordinary user.
  const std::optional<int> outcome = geteuid() == 0 ? test::RunAsNobody(attempt) : attempt();
  if (!outcome) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*outcome / 10, static_cast<int>(SaveResult::CannotCreate));
  EXPECT_EQ(*outcome % 10, static_cast<int>(LoadResult::CannotOpen));
  EXPECT_EQ(ReadBytes(protected_path), old);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"protected.GDS", "unreadable.GDS"}));
}

TEST_F(DesignFileTest, OwnerAndPermissionBitsOfTheOldFileAreKeptAndNewFilesFollowTheUmask) {
  const std::string path = dir / "mode.GDS";
  WriteBytes(path, Bytes(10, 0));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Only root can give a file away; then the replacement must keep the owner.
  const bool give_away = geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
  ASSERT_EQ(WriteDesignFile(path, 22, Pattern()), SaveResult::Saved);
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits with setuid, setgid
  // and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (give_away) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }

  // With this mask a file created with 0666 ends up as 0640: the group loses write and others lose
  // everything.
  const mode_t old_umask = umask(027);
  const SaveResult result = WriteDesignFile(dir / "fresh.GDS", 22, Pattern()).result;
  // The umask belongs to the whole process. It is restored before the assertion, because a failing
  // ASSERT returns at once and would leave it changed for later tests.
  umask(old_umask);
  ASSERT_EQ(result, SaveResult::Saved);
  ASSERT_EQ(stat((dir / "fresh.GDS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DesignFileTest, ASymbolicLinkStaysAndTheFileItPointsToIsReplaced) {
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string link_text;  // as stored in the link
    bool target_exists;
  } cases[] = {
      {"relative", "real/a.GDS", true},
      {"absolute", dir / "real/b.GDS", true},
      {"dangling", "real/c.GDS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = dir / (std::string(c.what) + ".GDS");
    // A relative link text counts from the folder of the link, which is dir; an absolute one is
    // already the full path.
    const std::string target = c.link_text.front() == '/' ? c.link_text : dir / c.link_text;
    if (c.target_exists) WriteBytes(target, Bytes(10, 0));
    ASSERT_EQ(symlink(c.link_text.c_str(), link.c_str()), 0);

    // For the dangling link the target does not exist yet, so the save has to create real/c.GDS
    // through the link.
    ASSERT_EQ(WriteDesignFile(link, 14, Pattern()), SaveResult::Saved);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The stored text must be unchanged: a link made anew with a resolved path would still lead to
    // the file but fail here.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.link_text);
    EXPECT_EQ(ReadBytes(target), FileBytesOf(0, 0, Pattern()));
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"real", "relative.GDS", "absolute.GDS", "dangling.GDS"}));
}

TEST_F(DesignFileTest, CaseInsensitiveLookupTakesTheOnlyMatch) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* asked;
    std::optional<std::string> found;
  } cases[] = {
      {"exact name", {"Chip.GDS"}, "Chip.GDS", "Chip.GDS"},
      {"one match in another case", {"chip.gds"}, "CHIP.GDS", "chip.gds"},
      {"two matches", {"chip.gds", "CHIP.gds"}, "Chip.GDS", std::nullopt},
      {"exact name preferred over others", {"CHIP.GDS", "chip.gds"}, "CHIP.GDS", "CHIP.GDS"},
      {"no match", {"other.GDS"}, "CHIP.GDS", std::nullopt},
      {"a longer name is no match", {"CHIP.GDS.bak"}, "CHIP.GDS", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, since files left from another case would count as further
    // matches. Names differing only in case must be able to stand side by side in it.
    test::TempDir folder;
    ASSERT_TRUE(folder.ok());
    for (const std::string& file : c.files) WriteBytes(folder / file, Bytes(1, 0));
    const std::optional<std::string> found = FindFileIgnoringCase(folder / c.asked);
    if (c.found) {
      // The answer carries the spelling found on disk, not the one asked for: asking for CHIP.GDS
      // gives chip.gds.
      EXPECT_EQ(found, folder / *c.found);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }

  // A directory that matches does not count against the one file.
  WriteBytes(dir / "Chip.gds", Bytes(1, 0));
  ASSERT_EQ(mkdir((dir / "CHIP.gds").c_str(), 0755), 0);
  EXPECT_EQ(FindFileIgnoringCase(dir / "chip.GDS"), dir / "Chip.gds");
}

TEST_F(DesignFileTest, RelativeNamesAreTakenInTheCurrentDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  // The current directory is shared by the whole process, so the results are only collected until
  // it is restored. An assertion failing in between would leave later tests in this folder.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  const SaveResult saved = WriteDesignFile("here.GDS", 18, Pattern()).result;
  const std::optional<std::string> found = FindFileIgnoringCase("HERE.gds");
  const LoadResult loaded = ReadDesignFile("here.GDS").result;
  std::filesystem::current_path(before);

  EXPECT_EQ(saved, SaveResult::Saved);
  // The name comes back without a folder in front, just as it was asked for.
  EXPECT_EQ(found, "here.GDS");
  EXPECT_EQ(loaded, LoadResult::Loaded);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"here.GDS"});
}

// Bytes that come with no name (standard input) are read in the format
// their content shows: the readable rows answer for different bytes.
TEST(FormatOfContents, TellsTheDesignFileTheTextFormAndJedecApart) {
  const FileContents contents = ContentsOfImage(18, BuildFuseMap(test::SampleDesigns()[6].design));
  // ASSERT macros cannot be used in a function that returns a value, so a failed write is recorded
  // with EXPECT and yields empty bytes.
  const auto written = [&contents](const char* name) {
    const Result<EncodedFile> file = FormatNamed(name)->write(contents, {});
    EXPECT_TRUE(file.ok());
    return file.ok() ? file->bytes : Bytes{};
  };
  Bytes odd = written("gds");
  // Skips the 2 type bytes and three rows of 24 cells to reach cell 5 of row 3, at offset 79. The
  // length stays that of a design file.
  odd[2 + 3 * 24 + 5] = 0x02;  // a cell byte that is STX: still a design file
  const std::string preface = "made by hand\r\n";
  Bytes jedec = written("jed");
  // JEDEC allows text before the STX that starts the transmission, so looking at the first byte
  // alone would not recognise the format.
  jedec.insert(jedec.begin(), preface.begin(), preface.end());
  struct Case {
    const char* what;
    Bytes bytes;
    const char* format;
  };
  const Case cases[] = {
      {"design file", written("gds"), "gds"},
      {"design file with a cell byte 2", odd, "gds"},
      {"text form", written("txt"), "txt"},
      {"JEDEC file with words before STX", jedec, "jed"},
      {"nothing", {}, "txt"},
  };
  for (const Case& c : cases) {
    // Compares the characters of the two names; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(FormatOfContents(c.bytes).name, c.format) << c.what;
  }
}

}  // namespace
}  // namespace gds
