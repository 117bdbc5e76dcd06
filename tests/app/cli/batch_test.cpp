// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog run in the test's own process on the virtual clock, where a
// socket fake lets chips come and go: a batch with --repeat (waiting,
// polling, the tally, Ctrl+C), the turns it takes at the cable, and the
// three kinds of progress.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "app/cli/gdsprog.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace gds {
namespace {

constexpr uint64_t kSecondUs = 1'000'000;

// A socket on the simulated cable. Each chip sits in it for a span of the
// virtual clock, a fresh erased chip each time; between them the cable has
// no chip, and from `unplugged_us` on there is no cable. Records every turn
// a command takes at the cable.
class ChipSocket : public Cable {
 public:
  struct Stay {
    uint64_t from_us;
    uint64_t until_us;
    int size;
  };
  ChipSocket(Timebase& time, std::vector<Stay> stays) : time_(time), stays_(std::move(stays)), empty_(time, 0) {
    for (const Stay& stay : stays_) chips_.push_back(std::make_unique<SimCable>(time, stay.size));
  }

  void Set(LineSet lines, bool high) override { Now().Set(lines, high); }
  LineSample Read() override { return Now().Read(); }
  bool Opened() const override { return true; }
  std::string Describe() const override { return "Cable: socket"; }
  void BeginCommand(int chip_size) override {
    sizes.push_back(chip_size);
    EXPECT_FALSE(held_) << "turns nested";
    held_ = true;
    turns.push_back({time_.NowUs(), 0});
  }
  void EndCommand() override {
    EXPECT_TRUE(held_) << "a turn ended that never began";
    held_ = false;
    turns.back().second = time_.NowUs();
  }

  SimCable& Chip(size_t i) { return *chips_[i]; }
  uint64_t unplugged_us = ~uint64_t{0};
  bool Held() const { return held_; }
  std::vector<std::pair<uint64_t, uint64_t>> turns;  // begin, end
  std::vector<int> sizes;  // of every turn: the chip size the command expects

 private:
  Cable& Now() {
    const uint64_t now = time_.NowUs();
    if (now >= unplugged_us) return gone_;
    for (size_t i = 0; i < stays_.size(); ++i) {
      if (now >= stays_[i].from_us && now < stays_[i].until_us) return *chips_[i];
    }
    return empty_;
  }

  Timebase& time_;
  std::vector<Stay> stays_;
  std::vector<std::unique_ptr<SimCable>> chips_;
  SimCable empty_;
  NoCablePort gone_;
  bool held_ = false;
};

// What gdsprog gets as its cable: the test's socket, which outlives the run.
class Borrowed : public Cable {
 public:
  explicit Borrowed(Cable& inner) : inner_(inner) {}
  void Set(LineSet lines, bool high) override { inner_.Set(lines, high); }
  LineSample Read() override { return inner_.Read(); }
  bool Opened() const override { return inner_.Opened(); }
  std::string Describe() const override { return inner_.Describe(); }
  void BeginCommand(int chip_size) override { inner_.BeginCommand(chip_size); }
  void EndCommand() override { inner_.EndCommand(); }

 private:
  Cable& inner_;
};

struct InProcess : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    test::WriteBytes(dir / "d.gds", test::SavedBytes(design));
  }

  int Run(std::vector<std::string> args, bool terminal = false) {
    CliIo io{[](const char*) -> const char* { return nullptr; }, clock, out, err, terminal};
    io.interrupted = [this] { return clock.NowUs() >= interrupt_at_us ? SIGINT : 0; };
    io.make_cable = [this](const CableChoice&, Timebase&, const CableWarning&) -> std::unique_ptr<Cable> {
      return std::make_unique<Borrowed>(*socket);
    };
    return RunGdsprog(args, io);
  }

  FuseImage Image() const {
    return BuildFuseMap(design);
  }

  Design design = test::SampleDesigns()[1].design;  // edited 22
  test::TempDir dir;
  test::VirtualClock clock;
  std::ostringstream out, err;
  std::unique_ptr<ChipSocket> socket;
  uint64_t interrupt_at_us = ~uint64_t{0};

  void Socket(std::vector<ChipSocket::Stay> stays) {
    socket = std::make_unique<ChipSocket>(clock, std::move(stays));
  }
};

TEST_F(InProcess, ABatchProgramsEachChipThatComesAndCtrlCEndsItAfterTheChipInHand) {
  // A chip already in the socket, two more later; Ctrl+C while the third
  // one is being programmed.
  Socket({{0, 12 * kSecondUs, 22}, {13 * kSecondUs, 26 * kSecondUs, 22}, {27 * kSecondUs, 99 * kSecondUs, 22}});
  interrupt_at_us = 30 * kSecondUs;
  const int code = Run({"program", "--repeat", "-q", dir / "d.gds"});
  EXPECT_EQ(code, 0) << err.str();
  EXPECT_EQ(out.str(),
            "Programming ispGDS22 chips with " + dir / "d.gds" +
                " one after another; Ctrl+C ends the batch.\n"
                "Waiting for a chip...\n"
                "Chip 1: Device Verifies OK.\nSo far: 1 chip, 1 verified OK, 0 failed.\n"
                "Take the chip out and put in the next one.\nWaiting for a chip...\n"
                "Chip 2: Device Verifies OK.\nSo far: 2 chips, 2 verified OK, 0 failed.\n"
                "Take the chip out and put in the next one.\nWaiting for a chip...\n"
                "Chip 3: Device Verifies OK.\nSo far: 3 chips, 3 verified OK, 0 failed.\n"
                "Take the chip out and put in the next one.\n"
                "Batch ended: 3 chips, 3 verified OK, 0 failed.\n");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(socket->Chip(i).Chip()->Cells(), Image()) << "chip " << i + 1;
  EXPECT_FALSE(socket->Held());

  // Programs are one turn each (about 10.5 s); the polls between are turns
  // of their own, at most one every 100 ms.
  int programs = 0;
  for (size_t i = 0; i < socket->turns.size(); ++i) {
    const auto [begin, end] = socket->turns[i];
    if (end - begin > kSecondUs) {
      ++programs;
      continue;
    }
    if (i + 1 < socket->turns.size() && socket->turns[i + 1].second - socket->turns[i + 1].first < kSecondUs) {
      EXPECT_GE(socket->turns[i + 1].first - begin, 100'000u) << "polls too close at " << begin << " us";
    }
  }
  EXPECT_EQ(programs, 3);
  EXPECT_LT(socket->turns.back().first, 38 * kSecondUs) << "the batch went on after Ctrl+C";
  EXPECT_EQ(socket->sizes, std::vector<int>(socket->turns.size(), 22)) << "each turn expects the design's chip";
}

TEST_F(InProcess, ABatchCountsAChipOfTheWrongSizeAsFailedAndEndsWhenTheCableGoes) {
  Socket({{0, 12 * kSecondUs, 18}, {13 * kSecondUs, 30 * kSecondUs, 22}});
  socket->unplugged_us = 35 * kSecondUs;
  const int code = Run({"program", "--repeat", "-q", dir / "d.gds"});
  EXPECT_EQ(code, 3);
  EXPECT_NE(err.str().find("gdsprog: No RIZ Idavavariz or ISP cable is attached.\n"), std::string::npos);
  EXPECT_NE(err.str().find("gdsprog: Chip 1: Device ID (ispGDS18) does not match current device type. " +
                           dir / "d.gds" + " is an ispGDS22 design.\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("So far: 1 chip, 0 verified OK, 1 failed.\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Batch ended: 2 chips, 1 verified OK, 1 failed.\n"), std::string::npos) << out.str();
}

TEST_F(InProcess, ProgressIsABarOnATerminalLinesOtherwiseAndNothingWhenQuiet) {
  Socket({{0, 99 * kSecondUs, 22}});
  ASSERT_EQ(Run({"program", dir / "d.gds"}, true), 0);
  const std::string bar = err.str();
  // Redrawn in place, 2.74 s into the programming (its erase and 8 rows).
  EXPECT_NE(bar.find("\rProgramming Device (ispGDS22)... [########........] 8/16 rows, 2.7 s elapsed, 2.7 s remaining"),
            std::string::npos)
      << bar;
  EXPECT_NE(bar.find("\rVerifying Device (ispGDS22)... [################] 16/16 rows, 5.4 s elapsed"),
            std::string::npos)
      << bar;
  EXPECT_EQ(bar.back(), '\n');
  EXPECT_EQ(socket->turns.size(), 1u) << "one turn at the cable from the probe to the last row";

  err.str("");
  Socket({{0, 99 * kSecondUs, 22}});
  ASSERT_EQ(Run({"program", dir / "d.gds"}, false), 0);
  EXPECT_EQ(err.str(),
            "Programming Device (ispGDS22)...\n"
            "  4/16 rows, 1.6 s elapsed, 4.9 s remaining\n"
            "  8/16 rows, 2.7 s elapsed, 2.7 s remaining\n"
            "  12/16 rows, 3.8 s elapsed, 1.3 s remaining\n"
            "  16/16 rows, 4.9 s elapsed\n"
            "Verifying Device (ispGDS22)...\n"
            "  4/16 rows, 1.4 s elapsed, 4.1 s remaining\n"
            "  8/16 rows, 2.7 s elapsed, 2.7 s remaining\n"
            "  12/16 rows, 4.1 s elapsed, 1.4 s remaining\n"
            "  16/16 rows, 5.4 s elapsed\n");

  err.str("");
  Socket({{0, 99 * kSecondUs, 22}});
  ASSERT_EQ(Run({"program", "--quiet", dir / "d.gds"}, true), 0);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace gds
