// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/chip_session.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/cli/differences.h"
#include "app/commands/device_texts.h"
#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "os/text.h"

namespace gds {

namespace {

// How many differing cells a failed verify lists as text (--json has all).
constexpr size_t kShownDifferences = 8;

}  // namespace

std::string HexByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}


std::unique_ptr<Connection> OpenCable(Run& run, const CableChoice& choice) {
  auto cable = std::make_unique<Connection>();
  cable->backend = run.io.make_cable(choice, run.io.time, [&run](std::string_view line) { Warn(run, line); });
  // The link borrows both pointers: the backend belongs to this Connection and the clock to run,
  // so run must outlive the Connection, as the warning callback above also requires.
  cable->link.cable = cable->backend.get();
  cable->link.time = &run.io.time;
  return cable;
}

ProgressStyle StyleOf(const Run& run) {
  // Quiet wins over the terminal test, so --quiet shows no bar on a terminal either.
  if (run.options.quiet) return ProgressStyle::Quiet;
  return run.io.err_is_terminal ? ProgressStyle::Bar : ProgressStyle::Lines;
}



// The returned callback keeps references to progress and stepping, so both must live until the
// chip operation has returned. The timing of the first row starts here, so RowsTo is called right
// where the operation begins.
ChipProgress RowsTo(Progress& progress, Stepping& stepping) {
  stepping.last_us = stepping.run.io.time.NowUs();
  return [&progress, &stepping](int rows_done) {
    progress.Rows(rows_done);
    const uint64_t now_us = stepping.run.io.time.NowUs();
    // rows_done counts finished rows, so the first call, with 1, names row 0. Adding 500 before
    // the division rounds to the nearest millisecond: 1499 us gives 1 ms and 1500 us gives 2 ms.
    Say(stepping.run, 2,
        stepping.step + " row " + std::to_string(rows_done - 1) + ": " +
            std::to_string((now_us - stepping.last_us + 500) / 1000) + " ms");
    stepping.last_us = now_us;
    // The throw comes last, when the bar and the row's time are already told. With stoppable false
    // a signal does not end the operation.
    if (stepping.stoppable && InterruptSignal(stepping.run) != 0) throw Stopped{rows_done};
  };
}

void SayOpened(Run& run, Cable& cable) {
  // The test comes first because the timed Read below talks to the cable: without -v no such read
  // is made.
  if (run.options.verbose < 1) return;
  Say(run, 1, "opened " + cable.Describe());
  if (const std::string measured = cable.Measured(); !measured.empty()) Say(run, 1, measured);
  const uint64_t before_us = run.io.time.NowUs();
  cable.Read();
  const uint64_t round_trip_us = run.io.time.NowUs() - before_us;
  char text[64];
  std::snprintf(text, sizeof text, "one read of the lines: %.3f ms", static_cast<double>(round_trip_us) / 1000.0);
  Say(run, 1, text);
}



bool ChipReady(Connection& cable, CableTurn& turn, int16_t device_type, const char* invalid_id, ChipOutcome& outcome) {
  const ChipCheck check = OpenChip(cable.link, turn, device_type);
  // These two are set before the result is tested, so CableJson can show the cable and the ID byte
  // for a failed open too.
  outcome.cable_found = check.result != ChipCheckResult::NoCable;
  outcome.id_byte = check.id_byte;
  if (check.ok()) return true;
  outcome.code = check.result == ChipCheckResult::NoCable ? kExitNoCable : kExitChip;
  outcome.message = ChipCheckText(check, invalid_id != nullptr ? invalid_id : "");
  return false;
}

// Only a wait of the editor's can end a chip operation from outside: here
// signals are asked at the ends of the rows (Stepping).
bool CableStayed(ChipResult result, ChipOutcome& outcome) {
  if (result.ok()) return true;
  outcome.code = kExitNoCable;
  outcome.message = kNoCableText;
  return false;
}

ChipOutcome VerifyOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                   Stepping& stepping) {
  ChipOutcome outcome;
  const int16_t device_type = file.design.DeviceType;
  // After ProgramOnce this opens the chip a second time in the same turn, and the outcome starts
  // fresh, so nothing from the programming is carried over.
  if (!ChipReady(cable, turn, device_type, nullptr, outcome)) return outcome;
  // The image the chip must hold: a design's as the editor builds it, or
  // a fuse file's own.
  const FuseImage expected = file.ChipImage();
  progress.Begin(BusyText("Verifying", device_type));
  FuseImage read_back{};
  // Set before the rows start: for the program command, StoppedText takes the chip as fully
  // programmed once this says "verify".
  stepping.step = "verify";
  const VerifyResult verify = VerifyChip(cable.link, expected, read_back, RowsTo(progress, stepping));
  // Not reached when a row throws Stopped; AtTheChip then ends the progress in its handler.
  progress.End();
  if (!CableStayed(verify.result, outcome)) return outcome;
  outcome.differences = verify.differences;
  outcome.code = verify.ok() ? kExitDone : kExitDiffers;
  outcome.message = verify.ok() ? kVerifiesOkText : kFailedVerifyText;
  // The same comparison in the design's terms, as diff makes it.
  DesignDiff diff = CompareImages(device_type, expected, device_type, read_back);
  // The outcome now has the result twice, as cells and as design changes; ReportOutcome and
  // DifferencesJson choose between them by --cells.
  outcome.changes = std::move(diff.changes);
  outcome.stored_only = std::move(diff.stored_only);
  return outcome;
}

ChipOutcome ProgramOnce(Connection& cable, CableTurn& turn, const FileContents& file, Progress& progress,
                    Stepping& stepping) {
  ChipOutcome outcome;
  if (!ChipReady(cable, turn, file.design.DeviceType, nullptr, outcome)) return outcome;
  // The last look at a signal before the chip is changed; -1 makes StoppedText say that it was
  // not.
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
  // A design file has no fuses of its own to lose, so it passes at once.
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
  // Tested before the command is, since -1 means the same for all of them: no row was reached.
  if (rows_done < 0) return ": the chip was not changed.";
  if (command == "read") return rows + ": the chip was not changed; nothing was written.";
  if (command == "verify") return rows + ": the chip was not changed.";
  // The order matters: read and verify have returned above, so the rest is the program command.
  // While its step is "program", fewer than kFuseRows rows means a partly written chip.
  if (stepping.step == "program" && rows_done < kFuseRows) {
    return rows + ": the chip holds part of the design; program it again.";
  }
  // A signal seen at the last row: all rows are programmed, but the read-back has not begun.
  if (stepping.step == "program") return " after programming: the chip holds the design, not verified; verify it.";
  return rows + " of the verify: the chip holds the design, not verified; verify it.";
}

int ReportOutcome(Run& run, const ChipOutcome& outcome, const std::string& prefix, const std::string& path,
                  const Design* design) {
  if (outcome.code == kExitChip && design != nullptr) {
    return Fail(run, outcome.code,
                prefix + outcome.message + " " + path + " is an " + ChipNameOf(design->DeviceType) + " design.");
  }
  if (outcome.code == kExitNoCable || outcome.code == kExitChip) {
    return Fail(run, outcome.code, prefix + outcome.message);
  }
  std::ostream& out = run.io.out;
  out << prefix << outcome.message << "\n";
  // Without a design there is no device type to give ChangeLine, so the cells are listed even when
  // --cells is not set.
  if (run.options.cells || design == nullptr) {
    const size_t count = outcome.differences.size();
    if (count > 0) {
      out << count << (count == 1 ? " cell differs" : " cells differ")
          << (count > kShownDifferences ? "; the first:" : ":") << "\n";
    }
    // With 11 differences the text has the heading "11 cells differ; the first:", eight rows and
    // "and 3 more cells"; with none, all three parts are skipped.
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
    // Told whatever the result was, so they can follow the message of a verify that passed; they
    // do not touch outcome.code.
    for (const DesignChange& change : outcome.stored_only) {
      out << "  " << kStoredOnlyText << ChangeLine(design->DeviceType, change, "in the file", "on the chip") << "\n";
    }
  }
  out << std::flush;
  return outcome.code;
}

bool Interrupted(const Run& run) { return InterruptSignal(run) != 0; }

nlohmann::json ChipJson(const std::optional<uint8_t>& id_byte) {
  if (!id_byte) return nullptr;
  const int16_t type = ChipTypeOfIdByte(*id_byte);
  if (type != 0) return ChipNameOf(type);
  // 0x00 and 0xFF are eight equal bits, the pattern of a line that never changes. They are tested
  // after the type lookup, so a byte that names a chip type wins.
  return *id_byte == 0x00 || *id_byte == 0xFF ? "none" : "unknown";
}

nlohmann::json CableJson(const Run& run, const Connection& cable, const ChipOutcome& outcome) {
  // Each inner pair starts with a string, which makes nlohmann::json build an object and not an
  // array. The conditional needs one type on both sides, hence the explicit null.
  return {{"cable", cable.backend->Describe()},
          {"cable_name", CableNameMade(run.settings.cable, *cable.backend)},
          {"cable_found", outcome.cable_found},
          {"chip", ChipJson(outcome.id_byte)},
          {"id_byte", outcome.id_byte ? nlohmann::json(*outcome.id_byte) : nlohmann::json(nullptr)}};
}

nlohmann::json DifferencesJson(const Run& run, const ChipOutcome& outcome, int16_t device_type) {
  nlohmann::json differences = nlohmann::json::array();
  // The entries under "differences" change shape with --cells: cells with their row, or design
  // changes. Both keys are there even when nothing differs, as empty arrays.
  if (run.options.cells) {
    for (const CellDifference& d : outcome.differences) {
      differences.push_back({{"row", d.row}, {"cell", d.cell}, {"expected", d.expected}, {"read", d.read}});
    }
  } else {
    for (const DesignChange& change : outcome.changes) {
      differences.push_back(ChangeJson(device_type, change, "expected", "read"));
    }
  }
  nlohmann::json stored_only = nlohmann::json::array();
  for (const DesignChange& change : outcome.stored_only) {
    stored_only.push_back(ChangeJson(device_type, change, "expected", "read"));
  }
  return {{"differences", differences}, {"stored_only", stored_only}};
}

int Conclude(Run& run, const ChipOutcome& outcome, nlohmann::json object, const std::string& path,
             const Design* design) {
  if (!run.options.json) return ReportOutcome(run, outcome, {}, path, design);
  PrintJson(run, std::move(object), outcome.code);
  // For these two codes ReportOutcome returns through Fail, so its text stays off standard output.
  // Any other code must end here, or result text would follow the JSON object.
  if (outcome.code == kExitNoCable || outcome.code == kExitChip) return ReportOutcome(run, outcome, {}, path, design);
  return outcome.code;
}

}  // namespace gds
