// SPDX-License-Identifier: GPL-3.0-or-later
// What a whole `gdsprog program`, `read` and `verify` must put on the lines:
// the same commands run by the link on the simulated cable (on a virtual
// clock, so at once), the lines it drives recorded; and the check that an
// emulated adapter's pins went through the same levels in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cable/pin_map.h"
#include "core/design.h"
#include "support/fake_cables.h"
#include "testbed.h"

namespace gds::hw {

// The four driven lines' values (not pin levels), DataLine first.
using LineLevels = std::array<uint8_t, kDrivenLineCount>;

// Each change of the driven lines while the link runs program, read and
// verify of `design` one after another on a new chip; the first entry is
// the lines as the command finds them: idle (all 0), or with
// `keeps_levels` as the command before left them (the first command's all
// 0). One list per command.
std::vector<std::vector<LineLevels>> ReferenceSequence(const Design& design, bool keeps_levels = false);

// The line values the pins of `changes` gave, through `map` (a line on no
// pin reads 0, as it does in the reference).
std::vector<LineLevels> LinesOf(const std::vector<test::PinChange>& changes, const PinMap& map);

// Whether `got`, from its first state equal to `expected`'s first, goes
// through `expected` in order. With `setup_first` (a cable that changes one
// line per call), a state between two of `expected` may move some of the
// lines other than the clock to their next level first. After the last one
// at most `tail` further states may follow (the pins given back at close).
// Empty when it does; else where and how it differs.
std::string CompareLines(const std::vector<LineLevels>& got, const std::vector<LineLevels>& expected,
                         bool setup_first, size_t tail);

// A cable under test: gdsprog run on it with the arguments, and a copy of
// its far end as it is now (taken when no command runs).
struct CableUnderTest {
  std::function<ToolRun(const std::vector<std::string>& args)> gdsprog;
  std::function<test::WiredChip()> far_end;
  PinMap wiring;
  std::string folder;      // gdsprog's working folder
  bool setup_first = false;  // see CompareLines
  size_t tail = 0;
  // The lines stay as a command left them until the next one moves them
  // (a parallel port's data register outlives the program).
  bool keeps_levels = false;
};

// Program, read and verify of one design one after another on the chip of
// `cable`, which must start erased: each command ends well, on the
// reference's levels; the chip holds the design, read back as it was,
// and every execution had its time.
void ExpectWholeRun(const CableUnderTest& cable);

}  // namespace gds::hw
