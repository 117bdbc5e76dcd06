// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/chip_commands.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/cli/chip_session.h"
#include "app/cli/design_files.h"
#include "app/cli/scheduling.h"
#include "app/commands/device_texts.h"
#include "core/device.h"
#include "os/text.h"

namespace gds {

namespace {

// Program or Verify of one chip in a turn at the cable, with its progress.
// A signal stops it at the end of the row in hand: the exit code of that
// stop, with what the chip then holds; nothing when `outcome` is the result.
using ChipStep = ChipOutcome (*)(Connection&, CableTurn&, const FileContents&, Progress&, Stepping&);
std::optional<int> AtTheChip(Run& run, Connection& cable, const FileContents& file, ChipStep step, const char* command,
                             ChipOutcome& outcome) {
  // Progress and Stepping live outside the try so that the handler can still end the bar and read
  // which step was running; for program, stepping.step tells a stop in the programming from one in
  // the verify after it.
  Progress progress(run.io.err, run.io.time, StyleOf(run));
  Stepping stepping{.run = run};
  try {
    // The turn belongs to the try block: when Stopped is thrown, unwinding destroys the turn
    // before the handler runs, so the cable is no longer held while the message is written.
    CableTurn turn(*cable.backend, file.design.DeviceType);
    outcome = step(cable, turn, file, progress, stepping);
  } catch (const Stopped& stopped) {
    progress.End();
    return EndInterrupted(run, StoppedText(command, stepping, stopped.rows_done));
  }
  return std::nullopt;
}

}  // namespace

int InfoCommand(Run& run) {
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->backend);
  ChipOutcome outcome;
  {
    // Type 0 takes a chip of any size. The inner braces end the turn before anything is printed.
    CableTurn turn(*cable->backend, 0);
    const TimedStep step(run, "probe the cable and read the ID");
    if (ChipReady(*cable, turn, 0, "", outcome)) outcome.code = kExitDone;
  }
  if (Interrupted(run)) return EndInterrupted(run, ".");
  const std::string cable_line = cable->backend->Describe();
  if (run.options.json) PrintJson(run, CableJson(run, *cable, outcome), outcome.code);
  if (!outcome.cable_found) return Fail(run, kExitNoCable, kNoCableText);
  if (!run.options.json) {
    // By this point the cable has answered, but the chip may still be unusable: a byte of 0xFF
    // that names no chip type gives "Chip: none (ID byte 0xFF)", and the exit code is the one
    // ChipReady set.
    const std::string chip = ChipJson(outcome.id_byte).get<std::string>();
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
  // The output is checked before the cable is opened, so a name that cannot be written costs no
  // read of the chip.
  if (const Status fits = JsonFitsOutput(run, place); !fits.ok()) return Fail(run, kExitUsage, fits.error());
  if (const Status writable = CheckOutputWritable(place); !writable.ok()) {
    return Fail(run, kExitFile, writable.error());
  }
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->backend);
  ChipOutcome outcome;
  FuseImage image{};
  int16_t chip_type = 0;
  Stepping stepping{.run = run, .step = "read"};
  nlohmann::json object = {{"file", path}, {"format", place.format->name}};
  // The lambda captures outcome and object by reference, so each return through it reports what
  // they hold at that moment, whether ChipReady failed, the cable went away or the read is
  // complete.
  const auto concluded = [&] {
    object.update(CableJson(run, *cable, outcome));
    object["message"] = outcome.message;
    return Conclude(run, outcome, object);
  };
  try {
    CableTurn turn(*cable->backend, 0);
    if (!ChipReady(*cable, turn, 0, kInvalidIdText, outcome)) return concluded();
    // -1 means that no row was read, and StoppedText then says just that the chip was not changed.
    if (Interrupted(run)) throw Stopped{-1};
    chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Reading", chip_type));
    const ChipResult read = ReadChip(cable->link, image, RowsTo(progress, stepping));
    progress.End();
    if (!CableStayed(read, outcome)) return concluded();
  } catch (const Stopped& stopped) {
    return EndInterrupted(run, StoppedText("read", stepping, stopped.rows_done));
  }
  // The cells as the chip gave them: a fuse file keeps them all, a design
  // is what the editor's Read makes of them.
  if (Interrupted(run)) return EndInterrupted(run, StoppedText("read", stepping, kFuseRows));
  // The turn ended with the try block, so a slow write of the file does not hold the cable. A
  // failed or stopped read returns before this and leaves the output unwritten.
  if (const Status written = WriteOutput(run, place, ContentsOfImage(chip_type, image), cable->backend->Describe());
      !written.ok()) {
    return Fail(run, kExitFile, written.error());
  }
  outcome.message = "Read the " + ChipNameOf(chip_type) + " into " + place.shown + ".";
  if (run.options.json) {
    object["device"] = ChipNameOf(chip_type);
    return concluded();
  }
  // Standard output holds the design: the line goes with the messages.
  std::ostream& said = place.Standard() ? run.io.err : run.io.out;
  said << ShownSafely(outcome.message) << "\n" << std::flush;
  return kExitDone;
}

int ProgramCommand(Run& run) {
  const std::string& path = run.options.args[0];
  if (run.options.repeat && run.options.json) {
    return Fail(run, kExitUsage, "--json is for one chip: a batch (--repeat) tells each chip as it goes");
  }
  InputFile input;
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, input)) return failed;
  // Checked before the cable is opened and ahead of the dry run, so a dry run refuses the same
  // fuse files as the real one.
  if (const Status reproduced = ReproducedByItsDesign(input); !reproduced.ok()) {
    return Fail(run, kExitFile, reproduced.error());
  }
  const FileContents& file = input.contents;
  const Design& design = file.design;
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->backend);
  nlohmann::json object = {{"file", path}, {"device", ChipNameOf(design.DeviceType)}, {"dry_run", run.options.dry_run}};
  if (run.options.dry_run) {
    ChipOutcome outcome;
    {
      CableTurn turn(*cable->backend, design.DeviceType);
      // The dry run goes as far as ChipReady, which probes the cable and reads the ID, and calls
      // no erase or program. A chip that is not ready leaves its own message in outcome instead.
      if (ChipReady(*cable, turn, design.DeviceType, nullptr, outcome)) {
        outcome.message = "Dry run: the chip is an " + ChipNameOf(design.DeviceType) + ", as " + path +
                          " needs; program would erase it, program its " + std::to_string(kFuseRows) +
                          " rows and verify them. Nothing was written to the chip.";
      }
    }
    object.update(CableJson(run, *cable, outcome));
    object["message"] = outcome.message;
    return Conclude(run, outcome, object, path, &design);
  }
  // The waits of the whole program run on this thread.
  const CableChoice& choice = run.settings.cable;
  // sim_fast counts only where the choice can lead to the simulator, Sim or Auto; for another kind
  // of cable the flag changes nothing.
  const bool fast = choice.sim_fast && (choice.kind == CableKind::Sim || choice.kind == CableKind::Auto);
  Say(run, 1, ScheduleWaits(!run.options.no_realtime, !fast));
  if (run.options.repeat) return ProgramBatch(run, *cable, file, path);
  ChipOutcome outcome;
  if (const std::optional<int> stopped = AtTheChip(run, *cable, file, ProgramOnce, "program", outcome)) return *stopped;
  object.update(CableJson(run, *cable, outcome));
  // True only after a read-back that matched: ProgramOnce ends in VerifyOnce, which gives
  // kExitDiffers on a mismatch, and a failed open or a lost cable sets its own code.
  object["verified"] = outcome.code == kExitDone;
  object["message"] = outcome.message;
  object.update(DifferencesJson(run, outcome, design.DeviceType));
  return Conclude(run, outcome, object, path, &design);
}

int VerifyCommand(Run& run) {
  const std::string& path = run.options.args[0];
  InputFile input;
  // Unlike program, verify accepts a fuse file whose design does not reproduce it, since nothing
  // is written and the chip is compared with the file's own cells.
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, input)) return failed;
  const Design& design = input.contents.design;
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->backend);
  ChipOutcome outcome;
  if (const std::optional<int> stopped = AtTheChip(run, *cable, input.contents, VerifyOnce, "verify", outcome)) {
    return *stopped;
  }
  nlohmann::json object = {{"file", path}, {"device", ChipNameOf(design.DeviceType)}};
  object.update(CableJson(run, *cable, outcome));
  object["verified"] = outcome.code == kExitDone;
  object["message"] = outcome.message;
  object.update(DifferencesJson(run, outcome, design.DeviceType));
  return Conclude(run, outcome, object, path, &design);
}

int EraseCommand(Run& run) {
  const std::unique_ptr<Connection> cable = OpenCable(run, run.settings.cable);
  SayOpened(run, *cable->backend);
  ChipOutcome outcome;
  // erased starts false and turns true only after EraseChip has returned, the cable stayed and no
  // signal came, so the earlier exits need not set it.
  nlohmann::json object = {{"dry_run", run.options.dry_run}, {"erased", false}};
  const auto concluded = [&] {
    object.update(CableJson(run, *cable, outcome));
    object["message"] = outcome.message;
    return Conclude(run, outcome, object);
  };
  {
    CableTurn turn(*cable->backend, 0);
    if (!ChipReady(*cable, turn, 0, "Invalid ID. Cannot erase device. Check power & connections.", outcome)) {
      return concluded();
    }
    const int16_t chip_type = ChipTypeOfIdByte(*outcome.id_byte);
    object["device"] = ChipNameOf(chip_type);
    if (run.options.dry_run) {
      outcome.message = "Dry run: the chip is an " + ChipNameOf(chip_type) + " (ID byte " + HexByte(*outcome.id_byte) +
                        "); erase would erase it. Nothing was written to the chip.";
      return concluded();
    }
    // The last point where a signal still spares the chip; once EraseChip is called, no signal is
    // looked at until it returns.
    if (Interrupted(run)) return EndInterrupted(run, ": the chip was not changed.");
    Progress progress(run.io.err, run.io.time, StyleOf(run));
    progress.Begin(BusyText("Erasing", chip_type), false);
    ChipResult erased = ChipResult::Done;
    {
      // The braces make TimedStep's destructor report as soon as EraseChip returns, so ending the
      // progress is not counted in the time.
      const TimedStep step(run, "erase");
      erased = EraseChip(cable->link);
    }
    progress.End();
    // A lost cable is reported ahead of a signal: the text for a signal says that the chip is
    // erased, which holds only if the operation finished.
    if (!CableStayed(erased, outcome)) return concluded();
    // The erase is one step on the chip: a signal during it is answered after.
    if (Interrupted(run)) return EndInterrupted(run, " after the erase: the chip is erased.");
    outcome.message = "Device erased (" + ChipNameOf(chip_type) + ").";
    object["erased"] = true;
  }
  return concluded();
}

}  // namespace gds
