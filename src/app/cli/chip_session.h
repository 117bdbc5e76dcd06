// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands at the chip share (chip_commands.cpp and the batch in
// batch_command.cpp): the cable opened for a command, the chip-open
// sequence and the chip operations with their progress and signals, and an
// outcome told as text or as the fields of --json's object.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/design_commands.h"
#include "app/cli/progress.h"
#include "app/cli/run.h"
#include "core/design_diff.h"
#include "isp/chip.h"
#include "isp/link.h"

namespace gds {

// "0x72".
std::string HexByte(uint8_t byte);

// The cable a command opened: its backend, and the link that drives it.
struct Connection {
  std::unique_ptr<Cable> backend;
  IspLink link;
};

std::unique_ptr<Connection> OpenCable(Run& run, const CableChoice& choice);

ProgressStyle StyleOf(const Run& run);

// Thrown out of a chip operation, after a row, when a signal asks the
// command to stop: the rows so far are done, the chip is in a known state.
struct Stopped {
  int rows_done = 0;
};

// What a command in hand at the chip is doing, for the progress callback:
// whether a signal stops it (a batch finishes the chip in hand instead),
// and -vv's timing of each row.
struct Stepping {
  Run& run;
  bool stoppable = true;
  std::string step;  // "program", "verify", "read"
  uint64_t last_us = 0;
};

// The progress callback of a chip operation: the bar, -vv's line for each
// row, and Stopped thrown at the end of a row once a signal has come.
ChipProgress RowsTo(Progress& progress, Stepping& stepping);

// -v: the device opened and how long one read of the cable's lines takes
// to come back (a USB adapter's round trip; a cable on the computer's own
// bus, none).
void SayOpened(Run& run, Cable& cable);

// -vv: one step of a command with the time it took.
class TimedStep {
 public:
  TimedStep(Run& run, std::string what) : run_(run), what_(std::move(what)), start_us_(run.io.time.NowUs()) {}
  ~TimedStep() {
    Say(run_, 2, what_ + ": " + std::to_string((run_.io.time.NowUs() - start_us_ + 500) / 1000) + " ms");
  }
  TimedStep(const TimedStep&) = delete;
  TimedStep& operator=(const TimedStep&) = delete;

 private:
  Run& run_;
  std::string what_;
  uint64_t start_us_;
};

// How a command at the chip ended, in the editor's words.
struct ChipOutcome {
  int code = kExitDone;
  std::string message;
  bool cable_found = false;
  std::optional<uint8_t> id_byte;  // when the ID was read
  std::vector<CellDifference> differences;
  std::vector<DesignChange> changes;      // the differences in the design's terms
  std::vector<DesignChange> stored_only;  // bytes of the file the chip holds as the same bits
};

// The chip-open sequence (OpenChip), as the editor opens its commands: the
// chip must be of `device_type`, or of any size for 0. False with `outcome`
// filled when the command cannot go on; `invalid_id` is then the words for
// a read that found no chip of the family.
bool ChipReady(Connection& cable, CableTurn& turn, int16_t device_type, const char* invalid_id, ChipOutcome& outcome);

// False, with the outcome of a cable that went away, when a chip operation
// did not finish.
bool CableStayed(ChipResult result, ChipOutcome& outcome);

ChipOutcome VerifyOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                       Stepping& stepping);
// Erase, program and the whole Verify, as the editor's Program does.
ChipOutcome ProgramOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                        Stepping& stepping);

// Not ok, naming the first fuse that differs, for a fuse file whose image
// its design does not reproduce: it is not programmed.
Status ReproducedByItsDesign(const InputFile& input);

// What the chip holds when a signal stopped `command` after `rows_done`
// rows (-1: before the chip was touched).
std::string StoppedText(const std::string& command, const Stepping& stepping, int rows_done);

// The outcome as text: a failure to reach the chip on the error stream, a
// result on the output, with what differs in the design's terms (or the
// first differing cells with --cells). A chip of the wrong size is told
// against the file's `design`.
int ReportOutcome(Run& run, const ChipOutcome& outcome, const std::string& prefix = {}, const std::string& path = {},
                  const Design* design = nullptr);

// --json: the chip the ID named ("ispGDS22", "none", "unknown", or null
// when no ID was read); the fields every chip command's object has (the
// cable, its table name, whether it answered, the chip and its ID byte);
// and what a verify found, as "differences" and "stored_only".
nlohmann::json ChipJson(const std::optional<uint8_t>& id_byte);
nlohmann::json CableJson(const Run& run, const Connection& cable, const ChipOutcome& outcome);
nlohmann::json DifferencesJson(const Run& run, const ChipOutcome& outcome, int16_t device_type);

// Ends a command at the chip: the outcome as text (ReportOutcome), or with
// --json as `object` with the exit code, a failure to reach the chip still
// said on standard error.
int Conclude(Run& run, const ChipOutcome& outcome, nlohmann::json object, const std::string& path = {},
             const Design* design = nullptr);

bool Interrupted(const Run& run);

// program --repeat: one chip after another, until Ctrl+C or the cable goes.
int ProgramBatch(Run& run, Connection& cable, const FileContents& file, const std::string& path);

}  // namespace gds
