// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's simulated socket on the virtual clock, driven as a station
// drives it: polls that read the ID, and work that reads and writes rows.
// Its operator puts the planted chips in by name, then fresh ones of the
// station's size, takes each out to out/ once the station has polled it
// for the take-out delay with no work between, and leaves the socket empty
// until the station can have seen it so; its folder is locked and keeps
// the chip in hand across runs; a stuck cell planted stays stuck.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cable/chip_file.h"
#include "cable/sim_socket.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace gds::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTakeOutMs = 1000;
constexpr uint32_t kPutInMs = 500;
constexpr uint32_t kPollMs = 200;

struct Station {
  Station(SimSocket& the_socket, VirtualClock& the_clock) : socket(the_socket), clock(the_clock) {
    link.cable = &socket;
    link.time = &clock;
  }
  // The chip's size, 0 for none.
  int16_t Poll(int size = 18) {
    clock.DelayMs(kPollMs);
    const CableTurn turn(socket, size);
    if (!ProbeCable(link)) return -1;
    return ReadChipType(link);
  }
  // The ID rows read, then the chip programmed with `image`.
  void Work(const FuseImage& image, int size = 18) {
    CableTurn turn(socket, size);
    ASSERT_TRUE(OpenChip(link, turn, static_cast<int16_t>(size)).ok());
    FuseImage rows = FuseTemplate;
    const int id_rows[] = {kIdHighRow, kIdLowRow};
    ASSERT_EQ(ReadChipRows(link, id_rows, rows), ChipResult::Done);
    ASSERT_EQ(ProgramChip(link, image), ChipResult::Done);
  }
  SimSocket& socket;
  VirtualClock& clock;
  IspLink link;
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

FuseImage Programmed() {
  FuseImage image = FuseTemplate;
  image[3][2] = 0;
  return image;
}

TEST(SimSocket, TheOperatorPutsInTakesOutAndPutsInTheNext) {
  TempDir dir;
  const std::string folder = dir / "socket";
  fs::create_directories(folder + "/in");
  ASSERT_TRUE(WriteCellsFile(folder + "/in/b-second", SimChip(0x71).Cells(), 18).ok());
  ASSERT_TRUE(WriteCellsFile(folder + "/in/a-first", SimChip(0x70).Cells(), 14).ok());
  VirtualClock clock;
  Result<std::unique_ptr<SimSocket>> socket =
      SimSocket::Open({.folder = folder, .take_out_ms = kTakeOutMs, .put_in_ms = kPutInMs}, clock, {});
  ASSERT_TRUE(socket.ok()) << socket.error();
  Station station(**socket, clock);

  // The first planted chip, an ispGDS14, goes in at once and keeps its
  // size; refused at sight, it is polled until the operator takes it out.
  EXPECT_EQ(station.Poll(), 14);
  int polls = 0;
  while (station.Poll() == 14) ++polls;
  EXPECT_EQ(polls, static_cast<int>(kTakeOutMs / kPollMs)) << "taken out once polled for the delay";
  EXPECT_EQ(Names(folder + "/out"), std::vector<std::string>{"a-first"});
  // Empty until the put-in delay has passed and the station has found it
  // empty as often as it needs to take the chip as gone.
  int empty = 1;
  while (station.Poll() == 0) ++empty;
  EXPECT_EQ(empty, std::max<int>(kChipGoneAfterEmptyReads, kPutInMs / kPollMs));

  // The second, worked on: polls between the look and the work do not count.
  station.Work(Programmed());
  polls = 0;
  while (station.Poll() == 18) ++polls;
  EXPECT_EQ(polls, static_cast<int>(kTakeOutMs / kPollMs));
  FuseImage cells{};
  ASSERT_EQ(ReadCellsFile(folder + "/out/b-second", cells).result, CellsFileResult::Loaded);
  EXPECT_EQ(cells[3][2], 0) << "the chip taken out holds what was programmed";

  // in/ is empty: a fresh erased chip of the station's size.
  while (station.Poll(22) == 0) {
  }
  EXPECT_TRUE(fs::exists(folder + "/socket"));
  socket->reset();
  const CellsFileRead fresh = ReadCellsFile(folder + "/socket", cells);
  EXPECT_EQ(fresh.chip_type, 22);
  EXPECT_EQ(cells, SimChip(0x72).Cells());
  EXPECT_EQ(Names(folder + "/in"), std::vector<std::string>{});
}

TEST(SimSocket, TheFolderIsLockedAndKeepsTheChipInHandAcrossRuns) {
  TempDir dir;
  const std::string folder = dir / "s";
  VirtualClock clock;
  {
    Result<std::unique_ptr<SimSocket>> socket = SimSocket::Open({.folder = folder}, clock, {});
    ASSERT_TRUE(socket.ok()) << socket.error();
    const Result<std::unique_ptr<SimSocket>> twice = SimSocket::Open({.folder = dir / "s/../s"}, clock, {});
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.error().find("in use by another station"), std::string::npos) << twice.error();
    Station station(**socket, clock);
    EXPECT_EQ(station.Poll(), 18);
    station.Work(Programmed());
  }
  Result<std::unique_ptr<SimSocket>> again = SimSocket::Open({.folder = folder, .take_out_ms = 0}, clock, {});
  ASSERT_TRUE(again.ok()) << again.error();
  Station station(**again, clock);
  EXPECT_EQ(station.Poll(), 18) << "still in hand, seen afresh";
  EXPECT_EQ(station.Poll(), 18);
  EXPECT_EQ(station.Poll(), 0);
  EXPECT_EQ(Names(folder + "/out"), std::vector<std::string>{"chip-0001"});
}

TEST(SimSocket, APlantedStuckCellStaysStuckAndAFileThatIsNoChipIsPutAside) {
  TempDir dir;
  const std::string folder = dir / "s";
  fs::create_directories(folder + "/in");
  test::WriteText(folder + "/in/0-junk", "not a chip\n");
  ChipFile::Chip stuck{SimChip(0x71).Cells(), 18, {{3, 2, 1}}};
  ASSERT_TRUE(WriteCellsFile(folder + "/in/1-stuck", stuck).ok());
  std::vector<std::string> warned;
  VirtualClock clock;
  Result<std::unique_ptr<SimSocket>> socket = SimSocket::Open(
      {.folder = folder, .take_out_ms = 0, .fresh_chip_size = kNoFreshChips}, clock,
      [&warned](std::string_view line) { warned.emplace_back(line); });
  ASSERT_TRUE(socket.ok());
  Station station(**socket, clock);
  EXPECT_EQ(station.Poll(), 18);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("0-junk: not a simulated chip's cells file; put aside in out/"), std::string::npos)
      << warned[0];
  station.Work(Programmed());
  FuseImage read_back{};
  {
    CableTurn turn(**socket, 18);
    ASSERT_TRUE(OpenChip(station.link, turn, 18).ok());
    const VerifyResult verify = VerifyChip(station.link, Programmed(), read_back);
    ASSERT_EQ(verify.differences.size(), 1u);
    EXPECT_EQ(verify.differences[0], (CellDifference{3, 2, 0, 1}));
  }
  while (station.Poll() != 0) {
  }
  FuseImage cells{};
  const CellsFileRead out = ReadCellsFile(folder + "/out/1-stuck", cells);
  EXPECT_EQ(out.stuck, (std::vector<StuckCell>{{3, 2, 1}}));
  // No fresh chips: the socket stays empty.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(station.Poll(), 0);
}

}  // namespace
}  // namespace gds::test
