// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/chip_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/design_commands.h"
#include "app/cli/design_files.h"
#include "app/cli/differences.h"
#include "core/design_diff.h"
#include "app/commands/device_texts.h"
#include "app/cli/progress.h"
#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "os/text.h"

namespace gds {

namespace {

// How many differing cells a failed verify lists as text (--json has all).
constexpr size_t kShownDifferences = 8;
// A batch reads the chip's ID at most this often while it waits for a chip.
constexpr uint64_t kPollIntervalUs = 100'000;

std::string HexByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

struct Connection {
  std::unique_ptr<Cable> port;
  IspLink link;
};

std::unique_ptr<Connection> OpenCable(Run& run, const CableChoice& choice) {
  auto cable = std::make_unique<Connection>();
  cable->port = run.io.make_cable(choice, run.io.time, [&run](std::string_view line) { Warn(run, line); });
  cable->link.cable = cable->port.get();
  cable->link.time = &run.io.time;
  return cable;
}

ProgressStyle StyleOf(const Run& run) {
  if (run.options.quiet) return ProgressStyle::Quiet;
  return run.io.err_is_terminal ? ProgressStyle::Bar : ProgressStyle::Lines;
}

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

ChipProgress RowsTo(Progress& progress, Stepping& stepping) {
  stepping.last_us = stepping.run.io.time.NowUs();
  return [&progress, &stepping](int rows_done) {
    progress.Rows(rows_done);
    const uint64_t now_us = stepping.run.io.time.NowUs();
    Say(stepping.run, 2,
        stepping.step + " row " + std::to_string(rows_done - 1) + ": " +
            std::to_string((now_us - stepping.last_us + 500) / 1000) + " ms");
    stepping.last_us = now_us;
    if (stepping.stoppable && InterruptSignal(stepping.run) != 0) throw Stopped{rows_done};
  };
}

// -v: the device opened and how long one read of the cable's lines takes
// to come back (a USB adapter's round trip; a port on the computer's own
// bus, none).
void SayOpened(Run& run, Cable& port) {
  if (run.options.verbose < 1) return;
  Say(run, 1, "opened " + port.Describe());
  if (const std::string measured = port.Measured(); !measured.empty()) Say(run, 1, measured);
  const uint64_t before_us = run.io.time.NowUs();
  port.Read();
  const uint64_t round_trip_us = run.io.time.NowUs() - before_us;
  char text[64];
  std::snprintf(text, sizeof text, "one read of the lines: %.3f ms", static_cast<double>(round_trip_us) / 1000.0);
  Say(run, 1, text);
}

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
struct Outcome {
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
bool ChipReady(Connection& cable, CableTurn& turn, int16_t device_type, const char* invalid_id, Outcome& outcome) {
  const ChipCheck check = OpenChip(cable.link, turn, device_type);
  outcome.cable_found = check.result != ChipCheckResult::NoCable;
  outcome.id_byte = check.id_byte;
  if (check.ok()) return true;
  outcome.code = check.result == ChipCheckResult::NoCable ? kExitNoCable : kExitChip;
  outcome.message = ChipCheckText(check, invalid_id != nullptr ? invalid_id : "");
  return false;
}

// Only a wait of the editor's can end a chip operation from outside: here
// signals are asked at the ends of the rows (Stepping).
bool CableStayed(ChipResult result, Outcome& outcome) {
  if (result.ok()) return true;
  outcome.code = kExitNoCable;
  outcome.message = kNoCableText;
  return false;
}

Outcome VerifyOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                   Stepping& stepping) {
  Outcome outcome;
  const int16_t device_type = file.design.DeviceType;
  if (!ChipReady(cable, turn, device_type, nullptr, outcome)) return outcome;
  // The image the chip must hold: a design's as the editor builds it, or
  // a fuse file's own.
  const FuseImage expected = file.ChipImage();
  progress.Begin(BusyText("Verifying", device_type));
  FuseImage read_back{};
  stepping.step = "verify";
  const VerifyResult verify = VerifyChip(cable.link, expected, read_back, RowsTo(progress, stepping));
  progress.End();
  if (!CableStayed(verify.result, outcome)) return outcome;
  outcome.differences = verify.differences;
  outcome.code = verify.ok() ? kExitDone : kExitDiffers;
  outcome.message = verify.ok() ? kVerifiesOkText : kFailedVerifyText;
  // The same comparison in the design's terms, as diff makes it.
  DesignDiff diff = CompareImages(device_type, expected, device_type, read_back);
  outcome.changes = std::move(diff.changes);
  outcome.stored_only = std::move(diff.stored_only);
  return outcome;
}

// Erase, program and the whole Verify, as the editor's Program does.
Outcome ProgramOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                    Stepping& stepping) {
  Outcome outcome;
  if (!ChipReady(cable, turn, file.design.DeviceType, nullptr, outcome)) return outcome;
  if (stepping.stoppable && InterruptSignal(stepping.run) != 0) throw Stopped{-1};
  progress.Begin(BusyText("Programming", file.design.DeviceType));
  stepping.step = "program";
  const ChipResult programmed = ProgramChip(cable.link, file.ChipImage(), RowsTo(progress, stepping));
  progress.End();
  if (!CableStayed(programmed, outcome)) return outcome;
  // Nothing on the wire is acknowledged: reading the chip back is the only
  // way to know the programming took.
  return VerifyOnce(cable, turn, file, progress, stepping);
}

// A fuse file is programmed only as the image its design makes: the chip
// operations and the editor take the design, and an image that says more
// than the design would be changed without a word. Not ok, naming the
// first fuse that differs and what it is, before the chip is touched.
Status ReproducedByItsDesign(const InputFile& input) {
  const FileContents& file = input.contents;
  if (file.holds != FormatHolds::Image) return Status{};
  const std::vector<FusePlace> unheld = UnheldFuses(file.design.DeviceType, file.image);
  if (unheld.empty()) return Status{};
  const FusePlace first = unheld.front();
  const FuseImage made = BuildFuseMap(file.design);
  return Status::Failed(input.place.shown + ": not programmed: fuse " + std::to_string(first.Number()) + " (row " +
                        std::to_string(first.row) + ", cell " + std::to_string(first.cell) + "), " +
                        std::string(UnheldFuseKind(file.design.DeviceType, first)) + ", is " +
                        std::to_string(file.image[first.row][first.cell]) + " in the file and " +
                        std::to_string(made[first.row][first.cell]) + " in the image its design makes (" +
                        std::to_string(unheld.size()) + (unheld.size() == 1 ? " fuse differs" : " fuses differ") +
                        "); nothing was written to the chip");
}

// What the chip holds when a signal stopped a command at it.
std::string StoppedText(const std::string& command, const Stepping& stepping, int rows_done) {
  const std::string rows = " after row " + std::to_string(rows_done) + " of " + std::to_string(kFuseRows);
  if (rows_done < 0) return ": the chip was not changed.";
  if (command == "read") return rows + ": the chip was not changed; nothing was written.";
  if (command == "verify") return rows + ": the chip was not changed.";
  if (stepping.step == "program" && rows_done < kFuseRows) {
    return rows + ": the chip holds part of the design; program it again.";
  }
  if (stepping.step == "program") return " after programming: the chip holds the design, not verified; verify it.";
  return rows + " of the verify: the chip holds the design, not verified; verify it.";
}

// Program or Verify of one chip in a turn at the cable, with its progress.
// A signal stops it at the end of the row in hand: the exit code of that
// stop, with what the chip then holds; nothing when `outcome` is the result.
using ChipStep = Outcome (*)(Connection&, CableTurn&, const FileContents&, Progress&, Stepping&);
std::optional<int> AtTheChip(Run& run, Connection& cable, const FileContents& file, ChipStep step, const char* command,
                             Outcome& outcome) {
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Stepping stepping{.run = run};
  try {
    CableTurn turn(*cable.port, file.design.DeviceType);
    outcome = step(cable, turn, file, progress, stepping);
  } catch (const Stopped& stopped) {
    progress.End();
    return EndInterrupted(run, StoppedText(command, stepping, stopped.rows_done));
  }
  return std::nullopt;
}

// The outcome as text: a failure to reach the chip on the error stream, a
// result on the output, with what differs in the design's terms (or the
// first differing cells with --cells). A chip of the wrong size is told
// against the file's.
int Report(Run& run, const Outcome& outcome, const std::string& prefix = {}, const std::string& path = {},
           const Design* design = nullptr) {
  if (outcome.code == kExitChip && design != nullptr) {
    return Fail(run, outcome.code,
                prefix + outcome.message + " " + path + " is an " + ChipNameOf(design->DeviceType) + " design.");
  }
  if (outcome.code == kExitNoCable || outcome.code == kExitChip) {
    return Fail(run, outcome.code, prefix + outcome.message);
  }
  std::ostream& out = run.io.out;
  out << prefix << outcome.message << "\n";
  if (run.options.cells || design == nullptr) {
    const size_t count = outcome.differences.size();
    if (count > 0) {
      out << count << (count == 1 ? " cell differs" : " cells differ")
          << (count > kShownDifferences ? "; the first:" : ":") << "\n";
    }
    for (size_t i = 0; i < count && i < kShownDifferences; ++i) {
      const CellDifference& d = outcome.differences[i];
      out << "  row " << d.row << ", cell " << d.cell << ": expected " << int{d.expected} << ", read "
          << int{d.read} << "\n";
    }
    if (count > kShownDifferences) {
      const size_t more = count - kShownDifferences;
      out << "  and " << more << (more == 1 ? " more cell" : " more cells") << " (--json lists them all)\n";
    }
  } else {
    for (const DesignChange& change : outcome.changes) {
      out << "  " << ChangeLine(design->DeviceType, change, "in the file", "on the chip") << "\n";
    }
    for (const DesignChange& change : outcome.stored_only) {
      out << "  " << kStoredOnlyText << ChangeLine(design->DeviceType, change, "in the file", "on the chip") << "\n";
    }
  }
  out << std::flush;
  return outcome.code;
}

nlohmann::json ChipJson(const Outcome& outcome) {
  if (!outcome.id_byte) return nullptr;
  const int16_t type = ChipTypeOfIdByte(*outcome.id_byte);
  if (type != 0) return ChipNameOf(type);
  return *outcome.id_byte == 0x00 || *outcome.id_byte == 0xFF ? "none" : "unknown";
}

// --- a batch: one chip after another

enum class Wait : uint8_t { Found, Interrupted, NoCable };

bool Interrupted(Run& run) { return InterruptSignal(run) != 0; }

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
      const CableTurn turn(*cable.port, chip_size);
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
    Outcome outcome;
    {
      CableTurn turn(*cable.port, design.DeviceType);
      outcome = ProgramOnce(cable, turn, file, progress, stepping);
    }
    Report(run, outcome, "Chip " + std::to_string(tally.chips) + ": ", path, &design);
    if (outcome.code == kExitDone) ++tally.ok;
    tally.worst_code = std::max(tally.worst_code, outcome.code);
    out << "So far: " << tally.Text() << ".\n" << std::flush;
    if (outcome.code == kExitNoCable) break;
  }
  out << "Batch ended: " << tally.Text() << ".\n" << std::flush;
  return tally.worst_code;
}

}  // namespace

std::string ConfiguredCableLine(Run& run) {
  CableChoice choice = run.settings.cable;
  choice.trace_path.clear();  // nothing goes over the wire: no trace file
  return run.io.make_cable(choice, run.io.time, {})->Describe();
}

int InfoCommand(Run& run) {
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->port);
  Outcome outcome;
  {
    CableTurn turn(*cable->port, 0);
    const TimedStep step(run, "probe the cable and read the ID");
    if (ChipReady(*cable, turn, 0, "", outcome)) outcome.code = kExitDone;
  }
  if (Interrupted(run)) return EndInterrupted(run, ".");
  const std::string cable_line = cable->port->Describe();
  if (run.options.json) {
    PrintJson(run,
              {{"cable", cable_line},
               {"cable_found", outcome.cable_found},
               {"chip", ChipJson(outcome)},
               {"id_byte", outcome.id_byte ? nlohmann::json(*outcome.id_byte) : nlohmann::json(nullptr)}},
              outcome.code);
  }
  if (!outcome.cable_found) return Fail(run, kExitNoCable, kNoCableText);
  if (!run.options.json) {
    const std::string chip = ChipJson(outcome).get<std::string>();
    run.io.out << ShownSafely(cable_line) << "\nChip: " << chip << " (ID byte " << HexByte(*outcome.id_byte) << ")\n"
               << std::flush;
  }
  return outcome.code;
}

int ReadCommand(Run& run) {
  const std::string& path = run.options.args[0];
  const Result<DesignPlace> named = OutputPlace(run, path);
  if (!named.ok()) return Fail(run, kExitUsage, named.error());
  const DesignPlace& place = *named;
  if (const Status writable = CheckOutputWritable(place); !writable.ok()) {
    return Fail(run, kExitFile, writable.error());
  }
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->port);
  Outcome outcome;
  FuseImage image{};
  int16_t chip_type = 0;
  Stepping stepping{.run = run, .step = "read"};
  try {
    CableTurn turn(*cable->port, 0);
    if (!ChipReady(*cable, turn, 0, kInvalidIdText, outcome)) {
      return Report(run, outcome);
    }
    if (Interrupted(run)) throw Stopped{-1};
    chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Reading", chip_type));
    const ChipResult read = ReadChip(cable->link, image, RowsTo(progress, stepping));
    progress.End();
    if (!CableStayed(read, outcome)) return Report(run, outcome);
  } catch (const Stopped& stopped) {
    return EndInterrupted(run, StoppedText("read", stepping, stopped.rows_done));
  }
  // The cells as the chip gave them: a fuse file keeps them all, a design
  // is what the editor's Read makes of them.
  if (Interrupted(run)) return EndInterrupted(run, StoppedText("read", stepping, kFuseRows));
  if (const Status written = WriteOutput(run, place, ContentsOfImage(chip_type, image), cable->port->Describe());
      !written.ok()) {
    return Fail(run, kExitFile, written.error());
  }
  // Standard output holds the design: the line goes with the messages.
  std::ostream& said = place.Standard() ? run.io.err : run.io.out;
  said << "Read the " << ChipNameOf(chip_type) << " into " << ShownSafely(place.shown) << ".\n" << std::flush;
  return kExitDone;
}

int ProgramCommand(Run& run) {
  const std::string& path = run.options.args[0];
  InputFile input;
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, input)) return failed;
  if (const Status reproduced = ReproducedByItsDesign(input); !reproduced.ok()) {
    return Fail(run, kExitFile, reproduced.error());
  }
  const FileContents& file = input.contents;
  const Design& design = file.design;
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->port);
  if (run.options.dry_run) {
    Outcome outcome;
    {
      CableTurn turn(*cable->port, design.DeviceType);
      if (!ChipReady(*cable, turn, design.DeviceType, nullptr, outcome)) return Report(run, outcome, {}, path, &design);
    }
    run.io.out << "Dry run: the chip is an " << ChipNameOf(design.DeviceType) << ", as " << path
               << " needs; program would erase it, program its " << kFuseRows
               << " rows and verify them. Nothing was written to the chip.\n"
               << std::flush;
    return kExitDone;
  }
  if (run.options.repeat) return ProgramBatch(run, *cable, file, path);
  Outcome outcome;
  if (const std::optional<int> stopped = AtTheChip(run, *cable, file, ProgramOnce, "program", outcome)) return *stopped;
  return Report(run, outcome, {}, path, &design);
}

int VerifyCommand(Run& run) {
  const std::string& path = run.options.args[0];
  InputFile input;
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, input)) return failed;
  const Design& design = input.contents.design;
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->port);
  Outcome outcome;
  if (const std::optional<int> stopped = AtTheChip(run, *cable, input.contents, VerifyOnce, "verify", outcome)) {
    return *stopped;
  }
  if (!run.options.json) return Report(run, outcome, {}, path, &design);
  nlohmann::json differences = nlohmann::json::array();
  if (run.options.cells) {
    for (const CellDifference& d : outcome.differences) {
      differences.push_back({{"row", d.row}, {"cell", d.cell}, {"expected", d.expected}, {"read", d.read}});
    }
  } else {
    for (const DesignChange& change : outcome.changes) {
      differences.push_back(ChangeJson(design.DeviceType, change, "expected", "read"));
    }
  }
  nlohmann::json stored_only = nlohmann::json::array();
  for (const DesignChange& change : outcome.stored_only) {
    stored_only.push_back(ChangeJson(design.DeviceType, change, "expected", "read"));
  }
  PrintJson(run,
            {{"file", path},
             {"device", ChipNameOf(design.DeviceType)},
             {"cable", cable->port->Describe()},
             {"cable_found", outcome.cable_found},
             {"chip", ChipJson(outcome)},
             {"verified", outcome.code == kExitDone},
             {"message", outcome.message},
             {"differences", differences},
             {"stored_only", stored_only}},
            outcome.code);
  if (outcome.code == kExitNoCable || outcome.code == kExitChip) return Report(run, outcome, {}, path, &design);
  return outcome.code;
}

int EraseCommand(Run& run) {
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->port);
  Outcome outcome;
  {
    CableTurn turn(*cable->port, 0);
    if (!ChipReady(*cable, turn, 0, "Invalid ID. Cannot erase device. Check power & connections.", outcome)) {
      return Report(run, outcome);
    }
    const int16_t chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    if (run.options.dry_run) {
      run.io.out << "Dry run: the chip is an " << ChipNameOf(chip_type) << " (ID byte " << HexByte(*outcome.id_byte)
                 << "); erase would erase it. Nothing was written to the chip.\n"
                 << std::flush;
      return kExitDone;
    }
    if (Interrupted(run)) return EndInterrupted(run, ": the chip was not changed.");
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Erasing", chip_type), false);
    ChipResult erased = ChipResult::Done;
    {
      const TimedStep step(run, "erase");
      erased = EraseChip(cable->link);
    }
    progress.End();
    if (!CableStayed(erased, outcome)) return Report(run, outcome);
    // The erase is one step on the chip: a signal during it is answered after.
    if (Interrupted(run)) return EndInterrupted(run, " after the erase: the chip is erased.");
    outcome.message = "Device erased (" + ChipNameOf(chip_type) + ").";
  }
  return Report(run, outcome);
}

}  // namespace gds
