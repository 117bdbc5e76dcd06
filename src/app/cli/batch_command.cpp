// SPDX-License-Identifier: GPL-3.0-or-later
// program --repeat: a bench's batch, one chip after another.
#include <algorithm>
#include <string>

#include "app/cli/chip_session.h"
#include "app/commands/device_texts.h"
#include "os/text.h"

namespace gds {

namespace {

// A batch reads the chip's ID at most this often while it waits for a chip.
constexpr uint64_t kPollIntervalUs = 100'000;

enum class Wait : uint8_t { Found, Interrupted, NoCable };

// Reads the chip's ID until a chip is there (`want_chip`) or gone, each
// read a turn of its own at the cable. The reads of a whole batch keep at
// least 100 ms apart: `next_poll_us` carries the spacing from one wait to
// the next.
Wait WaitForChip(Run& run, Connection& cable, int16_t chip_size, bool want_chip, uint64_t& next_poll_us) {
  for (;;) {
    if (Interrupted(run)) return Wait::Interrupted;
    const uint64_t now_us = run.io.time.NowUs();
    if (now_us < next_poll_us) run.io.time.DelayMs(static_cast<uint32_t>((next_poll_us - now_us + 999) / 1000));
    next_poll_us = run.io.time.NowUs() + kPollIntervalUs;
    int16_t chip_type = 0;
    {
      const CableTurn turn(*cable.backend, chip_size);
      if (!ProbeCable(cable.link)) return Wait::NoCable;
      chip_type = ReadChipType(cable.link);
    }
    if ((chip_type != 0) == want_chip) return Wait::Found;
  }
}

struct Tally {
  int chips = 0;
  int ok = 0;
  int worst_code = kExitDone;

  std::string Text() const {
    return std::to_string(chips) + (chips == 1 ? " chip, " : " chips, ") + std::to_string(ok) + " verified OK, " +
           std::to_string(chips - ok) + " failed";
  }
};

}  // namespace

int ProgramBatch(Run& run, Connection& cable, const FileContents& file, const std::string& path) {
  const Design& design = file.design;
  std::ostream& out = run.io.out;
  out << "Programming " << ChipNameOf(design.DeviceType) << " chips with " << ShownSafely(path)
      << " one after another; Ctrl+C ends the batch.\n"
      << std::flush;
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Tally tally;
  uint64_t next_poll_us = 0;
  // A signal ends the batch between chips: the chip in hand is finished.
  Stepping stepping{.run = run, .stoppable = false};
  for (;;) {
    if (tally.chips > 0) {
      out << "Take the chip out and put in the next one.\n" << std::flush;
      const Wait gone = WaitForChip(run, cable, design.DeviceType, false, next_poll_us);
      if (gone == Wait::NoCable) tally.worst_code = Fail(run, kExitNoCable, kNoCableText);
      if (gone != Wait::Found) break;
    }
    out << "Waiting for a chip...\n" << std::flush;
    const Wait found = WaitForChip(run, cable, design.DeviceType, true, next_poll_us);
    if (found == Wait::NoCable) tally.worst_code = Fail(run, kExitNoCable, kNoCableText);
    if (found != Wait::Found) break;

    ++tally.chips;
    ChipOutcome outcome;
    {
      CableTurn turn(*cable.backend, design.DeviceType);
      outcome = ProgramOnce(cable, turn, file, progress, stepping);
    }
    ReportOutcome(run, outcome, "Chip " + std::to_string(tally.chips) + ": ", path, &design);
    if (outcome.code == kExitDone) ++tally.ok;
    tally.worst_code = std::max(tally.worst_code, outcome.code);
    out << "So far: " << tally.Text() << ".\n" << std::flush;
    if (outcome.code == kExitNoCable) break;
  }
  out << "Batch ended: " << tally.Text() << ".\n" << std::flush;
  return tally.worst_code;
}

}  // namespace gds
