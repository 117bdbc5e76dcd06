#include "app/cli/chip_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/design_files.h"
#include "app/cli/json_line.h"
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

struct Cable {
  std::unique_ptr<PortIo> port;
  IspLink link;
};

std::unique_ptr<Cable> OpenCable(Run& run, const CableChoice& choice) {
  auto cable = std::make_unique<Cable>();
  cable->port = run.io.make_cable(choice, run.io.time, [&run](std::string_view line) { Warn(run, line); });
  cable->link.port = cable->port.get();
  cable->link.time = &run.io.time;
  return cable;
}

ProgressStyle StyleOf(const Run& run) {
  if (run.options.quiet) return ProgressStyle::Quiet;
  return run.io.err_is_terminal ? ProgressStyle::Bar : ProgressStyle::Lines;
}

ChipProgress RowsTo(Progress& progress) {
  return [&progress](int rows_done) { progress.Rows(rows_done); };
}

// How a command at the chip ended, in the editor's words.
struct Outcome {
  int code = kExitDone;
  std::string message;
  bool cable_found = false;
  std::optional<uint8_t> id_byte;  // when the ID was read
  std::vector<CellDifference> differences;
};

// The chip-open sequence (OpenChip), as the editor opens its commands: the
// chip must be of `device_type`, or of any size for 0. False with `outcome`
// filled when the command cannot go on; `invalid_id` is then the words for
// a read that found no chip of the family.
bool ChipReady(Cable& cable, CableTurn& turn, int16_t device_type, const char* invalid_id, Outcome& outcome) {
  const ChipCheck check = OpenChip(cable.link, turn, device_type);
  outcome.cable_found = check.result != ChipCheckResult::NoCable;
  outcome.id_byte = check.id_byte;
  if (check.ok()) return true;
  outcome.code = check.result == ChipCheckResult::NoCable ? kExitNoCable : kExitChip;
  outcome.message = ChipCheckText(check, invalid_id != nullptr ? invalid_id : "");
  return false;
}

bool CableStayed(ChipResult result, Outcome& outcome) {
  if (result == ChipResult::Done) return true;
  outcome.code = kExitNoCable;
  outcome.message = kNoCableText;
  return false;
}

Outcome VerifyOnce(Cable& cable, CableTurn& turn, const Design& design, Progress& progress) {
  Outcome outcome;
  if (!ChipReady(cable, turn, design.DeviceType, nullptr, outcome)) return outcome;
  // The image the chip must hold, built from the design as the editor does.
  const FuseImage built = BuildFuseMap(design);
  progress.Begin(BusyText("Verifying", design.DeviceType));
  FuseImage read_back{};
  const VerifyResult verify = VerifyChip(cable.link, built, read_back, RowsTo(progress));
  progress.End();
  if (!CableStayed(verify.result, outcome)) return outcome;
  outcome.differences = verify.differences;
  outcome.code = verify.ok() ? kExitDone : kExitDiffers;
  outcome.message = verify.ok() ? kVerifiesOkText : kFailedVerifyText;
  return outcome;
}

// Erase, program and the whole Verify, as the editor's Program does.
Outcome ProgramOnce(Cable& cable, CableTurn& turn, const Design& design, Progress& progress) {
  Outcome outcome;
  if (!ChipReady(cable, turn, design.DeviceType, nullptr, outcome)) return outcome;
  progress.Begin(BusyText("Programming", design.DeviceType));
  const ChipResult programmed = ProgramChip(cable.link, BuildFuseMap(design), RowsTo(progress));
  progress.End();
  if (!CableStayed(programmed, outcome)) return outcome;
  // Nothing on the wire is acknowledged: reading the chip back is the only
  // way to know the programming took.
  return VerifyOnce(cable, turn, design, progress);
}

// The outcome as text: a failure to reach the chip on the error stream, a
// result on the output, with the first differing cells. A chip of the
// wrong size is told against the file's.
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
  const size_t count = outcome.differences.size();
  if (count > 0) {
    out << count << (count == 1 ? " cell differs" : " cells differ") << (count > kShownDifferences ? "; the first:" : ":")
        << "\n";
  }
  for (size_t i = 0; i < count && i < kShownDifferences; ++i) {
    const CellDifference& d = outcome.differences[i];
    out << "  row " << d.row << ", cell " << d.cell << ": expected " << int{d.expected} << ", read " << int{d.read}
        << "\n";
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

void PrintJson(Run& run, nlohmann::json object) { run.io.out << JsonLine(std::move(object)) << "\n" << std::flush; }

// --- a batch: one chip after another

enum class Wait : uint8_t { Found, Interrupted, NoCable };

bool Interrupted(Run& run) { return run.io.interrupted && run.io.interrupted(); }

// Reads the chip's ID until a chip is there (`want_chip`) or gone, each
// read a turn of its own at the cable. The reads of a whole batch keep at
// least 100 ms apart: `next_poll_us` carries the spacing from one wait to
// the next.
Wait WaitForChip(Run& run, Cable& cable, bool want_chip, uint64_t& next_poll_us) {
  for (;;) {
    if (Interrupted(run)) return Wait::Interrupted;
    const uint64_t now_us = run.io.time.NowUs();
    if (now_us < next_poll_us) run.io.time.DelayMs(static_cast<uint32_t>((next_poll_us - now_us + 999) / 1000));
    next_poll_us = run.io.time.NowUs() + kPollIntervalUs;
    int16_t chip_type = 0;
    {
      const CableTurn turn(*cable.port);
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

int ProgramBatch(Run& run, Cable& cable, const Design& design, const std::string& path) {
  if (run.io.catch_interrupt) run.io.catch_interrupt();
  std::ostream& out = run.io.out;
  out << "Programming " << ChipNameOf(design.DeviceType) << " chips with " << ShownSafely(path)
      << " one after another; Ctrl+C ends the batch.\n"
      << std::flush;
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Tally tally;
  uint64_t next_poll_us = 0;
  for (;;) {
    if (tally.chips > 0) {
      out << "Take the chip out and put in the next one.\n" << std::flush;
      const Wait gone = WaitForChip(run, cable, false, next_poll_us);
      if (gone == Wait::NoCable) tally.worst_code = Fail(run, kExitNoCable, kNoCableText);
      if (gone != Wait::Found) break;
    }
    out << "Waiting for a chip...\n" << std::flush;
    const Wait found = WaitForChip(run, cable, true, next_poll_us);
    if (found == Wait::NoCable) tally.worst_code = Fail(run, kExitNoCable, kNoCableText);
    if (found != Wait::Found) break;

    ++tally.chips;
    Outcome outcome;
    {
      CableTurn turn(*cable.port);
      outcome = ProgramOnce(cable, turn, design, progress);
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
  const std::unique_ptr<Cable> cable = OpenCable(run, run.settings.cable);
  Outcome outcome;
  {
    CableTurn turn(*cable->port);
    if (ChipReady(*cable, turn, 0, "", outcome)) outcome.code = kExitDone;
  }
  const std::string cable_line = cable->port->Describe();
  if (run.options.json) {
    PrintJson(run, {{"cable", cable_line},
                    {"cable_found", outcome.cable_found},
                    {"chip", ChipJson(outcome)},
                    {"id_byte", outcome.id_byte ? nlohmann::json(*outcome.id_byte) : nlohmann::json(nullptr)},
                    {"exit_code", outcome.code}});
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
  if (const int bad = CheckOutputName(run, path)) return bad;
  if (const int bad = CheckOutputWritable(run, path)) return bad;
  const std::unique_ptr<Cable> cable = OpenCable(run, run.settings.cable);
  Outcome outcome;
  FuseImage image{};
  int16_t chip_type = 0;
  {
    CableTurn turn(*cable->port);
    if (!ChipReady(*cable, turn, 0, kInvalidIdText, outcome)) {
      return Report(run, outcome);
    }
    chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Reading", chip_type));
    const ChipResult read = ReadChip(cable->link, image, RowsTo(progress));
    progress.End();
    if (!CableStayed(read, outcome)) return Report(run, outcome);
  }
  // The design the editor's Read makes of the rows.
  Design design;
  ClearDesign(design, {});
  design.DeviceType = chip_type;
  UnpackFuseMap(design, image);
  if (const int failed = WriteDesignOutput(run, path, design, cable->port->Describe())) return failed;
  run.io.out << "Read the " << ChipNameOf(chip_type) << " into " << ShownSafely(path) << ".\n" << std::flush;
  return kExitDone;
}

int ProgramCommand(Run& run) {
  const std::string& path = run.options.args[0];
  Design design;
  if (const int failed = ReadDesignInput(run, path, design)) return failed;
  const std::unique_ptr<Cable> cable = OpenCable(run, run.settings.cable);
  if (run.options.repeat) return ProgramBatch(run, *cable, design, path);
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Outcome outcome;
  {
    CableTurn turn(*cable->port);
    outcome = ProgramOnce(*cable, turn, design, progress);
  }
  return Report(run, outcome, {}, path, &design);
}

int VerifyCommand(Run& run) {
  const std::string& path = run.options.args[0];
  Design design;
  if (const int failed = ReadDesignInput(run, path, design)) return failed;
  const std::unique_ptr<Cable> cable = OpenCable(run, run.settings.cable);
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Outcome outcome;
  {
    CableTurn turn(*cable->port);
    outcome = VerifyOnce(*cable, turn, design, progress);
  }
  if (!run.options.json) return Report(run, outcome, {}, path, &design);
  nlohmann::json differences = nlohmann::json::array();
  for (const CellDifference& d : outcome.differences) {
    differences.push_back({{"row", d.row}, {"cell", d.cell}, {"expected", d.expected}, {"read", d.read}});
  }
  PrintJson(run, {{"file", path},
                  {"device", ChipNameOf(design.DeviceType)},
                  {"cable", cable->port->Describe()},
                  {"cable_found", outcome.cable_found},
                  {"chip", ChipJson(outcome)},
                  {"verified", outcome.code == kExitDone},
                  {"message", outcome.message},
                  {"differences", differences},
                  {"exit_code", outcome.code}});
  if (outcome.code == kExitNoCable || outcome.code == kExitChip) return Report(run, outcome, {}, path, &design);
  return outcome.code;
}

int EraseCommand(Run& run) {
  const std::unique_ptr<Cable> cable = OpenCable(run, run.settings.cable);
  Outcome outcome;
  {
    CableTurn turn(*cable->port);
    if (!ChipReady(*cable, turn, 0, "Invalid ID. Cannot erase device. Check power & connections.", outcome)) {
      return Report(run, outcome);
    }
    const int16_t chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Erasing", chip_type), false);
    const ChipResult erased = EraseChip(cable->link);
    progress.End();
    if (!CableStayed(erased, outcome)) return Report(run, outcome);
    outcome.message = "Device erased (" + ChipNameOf(chip_type) + ").";
  }
  return Report(run, outcome);
}

}  // namespace gds
