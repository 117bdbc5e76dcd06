// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cable/sim_cable.h"
#include "core/design_text.h"
#include "core/fusemap.h"
#include "support/design_samples.h"
#include "support/line_watcher.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "support/virtual_clock.h"

namespace gds::hw {

namespace {

constexpr int kClock = static_cast<int>(Line::Clock);

class RecordingCable : public test::LineWatcher {
 public:
  using LineWatcher::LineWatcher;

  std::vector<LineLevels> changes;

 private:
  void Changed(LineSet high) override {
    LineLevels lines{};
    for (int line = 0; line < kDrivenLineCount; ++line) lines[line] = high.Has(static_cast<Line>(line)) ? 1 : 0;
    if (changes.empty() || lines != changes.back()) changes.push_back(lines);
  }
};

// Levels must be single digits: {1, 0, 0, 1} gives "1001".
std::string Text(const LineLevels& lines) {
  std::string text;
  for (uint8_t level : lines) text += static_cast<char>('0' + level);
  return text;
}

// The lines a cable has no pin for never reach the chip.
std::vector<LineLevels> Wired(const std::vector<LineLevels>& sequence, const PinMap& map) {
  std::vector<LineLevels> wired;
  for (LineLevels lines : sequence) {
    for (int line = 0; line < kDrivenLineCount; ++line) {
      if (map.lines[line].pin == kNoPin) lines[line] = 0;
    }
    if (wired.empty() || lines != wired.back()) wired.push_back(lines);
  }
  return wired;
}

}  // namespace

std::vector<std::vector<LineLevels>> ReferenceSequence(const Design& design, bool keeps_levels) {
  test::VirtualClock clock;
  SimCable sim(clock, design.DeviceType);
  RecordingCable recorder(sim);
  IspLink link{&recorder, &clock};
  const FuseImage fuse_map = BuildFuseMap(design);
  std::vector<std::vector<LineLevels>> commands;
  // Each command is a gdsprog of its own: a new link, on a cable that
  // starts at the idle levels, or at those the last command left.
  auto command = [&](auto&& act) {
    link = IspLink{&recorder, &clock};
    // Every line at the idle level, as a new cable has them; what that
    // records is dropped below.
    if (!keeps_levels) recorder.Rest();
    const LineLevels found = keeps_levels && !recorder.changes.empty() ? recorder.changes.back() : LineLevels{};
    recorder.changes.assign(1, found);
    recorder.BeginCommand(design.DeviceType);
    ProbeCable(link);
    ReadIdByte(link);
    act();
    recorder.EndCommand();
    commands.push_back(recorder.changes);
  };
  FuseImage read_back{};
  command([&] {
    ProgramChip(link, fuse_map);
    ProbeCable(link);
    ReadIdByte(link);
    VerifyChip(link, fuse_map, read_back);
  });
  command([&] {
    FuseImage image{};
    ReadChip(link, image);
  });
  command([&] { VerifyChip(link, fuse_map, read_back); });
  return commands;
}

std::vector<LineLevels> LinesOf(const std::vector<test::PinChange>& changes, const PinMap& map) {
  std::vector<LineLevels> lines;
  for (const test::PinChange& change : changes) {
    LineLevels values{};
    for (int line = 0; line < kDrivenLineCount; ++line) {
      if (map.lines[line].pin == kNoPin) continue;
      values[line] = (change.levels[line] != 0) != map.lines[line].inverted ? 1 : 0;
    }
    if (lines.empty() || values != lines.back()) lines.push_back(values);
  }
  return lines;
}

namespace {

// From got[start], which holds the idle levels; `reached` is how far it came.
std::string CompareFrom(const std::vector<LineLevels>& got, const std::vector<LineLevels>& expected, size_t start,
                        bool setup_first, size_t tail, size_t& reached) {
  size_t at = start;
  for (size_t i = 1; i < expected.size(); ++i) {
    ++at;
    // Lines set up one call at a time before the clock moves: each of them
    // at its level before or after, the clock as it was.
    while (setup_first && at < got.size() && got[at] != expected[i]) {
      bool between = got[at][kClock] == expected[i - 1][kClock];
      for (int line = 0; line < kDrivenLineCount; ++line) {
        between = between && (got[at][line] == expected[i - 1][line] || got[at][line] == expected[i][line]);
      }
      if (!between) break;
      ++at;
    }
    reached = i;
    if (at >= got.size()) {
      return "the pins stopped after " + std::to_string(i) + " of " + std::to_string(expected.size()) +
             " changes (the last " + Text(got.back()) + ")";
    }
    if (got[at] != expected[i]) {
      return "change " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": the pins gave " +
             Text(got[at]) + " after " + Text(got[at - 1]) + ", the reference " + Text(expected[i]) +
             " (pin change " + std::to_string(at - start) + ")";
    }
  }
  reached = expected.size();
  if (got.size() - at - 1 > tail) {
    return std::to_string(got.size() - at - 1) + " more changes after the last one, the first " + Text(got[at + 1]);
  }
  return "";
}

}  // namespace

std::string CompareLines(const std::vector<LineLevels>& got, const std::vector<LineLevels>& expected,
                         bool setup_first, size_t tail) {
  if (expected.empty()) return "nothing expected";
  // The lines may pass the idle levels while the cable is opened (a serial
  // port raises DTR and RTS when it opens): the command starts at one of
  // the first few times they hold them.
  std::string best = "the idle levels " + Text(expected[0]) + " never came";
  size_t furthest = 0;
  int tries = 0;
  for (size_t start = 0; start < got.size() && tries < 4; ++start) {
    if (got[start] != expected[0]) continue;
    ++tries;
    size_t reached = 0;
    const std::string differs = CompareFrom(got, expected, start, setup_first, tail, reached);
    if (differs.empty()) return "";
    // The attempt that got furthest explains the failure best; on a tie the later start wins.
    if (reached >= furthest) {
      furthest = reached;
      best = differs;
    }
  }
  return best;
}

void ExpectWholeRun(const CableUnderTest& cable) {
  const Design design = test::SampleDesigns()[1].design;  // edited, 22
  const std::string text = FormatDesignText(design);
  std::ofstream(cable.folder + "/d.txt") << text;
  const std::vector<std::vector<LineLevels>> reference = ReferenceSequence(design, cable.keeps_levels);
  const std::vector<std::string> commands[] = {{"program", "d.txt"}, {"read", "back.txt"}, {"verify", "d.txt"}};
  const char* said[] = {"Device Verifies OK.\n", "Read the ispGDS22 into back.txt.\n", "Device Verifies OK.\n"};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(commands[c][0]);
    // From the levels the pins held before it (some cables start there).
    const size_t before = cable.far_end().changes.size() - 1;
    const ToolRun run = cable.gdsprog(commands[c]);
    ASSERT_EQ(run.code, 0) << Show(run);
    EXPECT_EQ(run.out, said[c]);
    const test::WiredChip far_end = cable.far_end();
    const std::vector<test::PinChange> changes(far_end.changes.begin() + static_cast<ptrdiff_t>(before),
                                               far_end.changes.end());
    EXPECT_EQ(CompareLines(LinesOf(changes, cable.wiring), Wired(reference[c], cable.wiring), cable.setup_first, cable.tail), "");
  }
  std::ifstream back(cable.folder + "/back.txt");
  std::stringstream read;
  read << back.rdbuf();
  EXPECT_EQ(read.str(), text) << "the design read back";
  test::WiredChip far_end = cable.far_end();
  const FuseImage fuse_map = BuildFuseMap(design);
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) {
      ASSERT_EQ(far_end.Chip().Cells()[r][c], fuse_map[r][c]) << "row " << r << ", cell " << c;
    }
  }
  ASSERT_FALSE(far_end.Chip().Events().empty());
  for (const ChipEvent& event : far_end.Chip().Events()) {
    EXPECT_TRUE(event.completed) << "an execution of row " << event.row << " at " << event.time_us
                                 << " us did not have its time";
  }
}

}  // namespace gds::hw
