// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger_commands.h"

#include <memory>

#include "app/cli/design_commands.h"
#include "app/cli/gang/id_source.h"
#include "app/cli/gang/production_log.h"
#include "app/cli/ledger/ledger_ids.h"
#include "app/cli/ledger/ledger_schema.h"
#include "app/cli/ledger/ledger_show.h"
#include "app/cli/ledger/ledger_target.h"
#include "core/serial_id.h"
#include "os/text.h"

namespace gds {

namespace {

// Carries out the ledger commands: making, migrating, adding a counter or list, showing and
// syncing. Each one gets its connection from Reach and stops with the exit code found there if
// that failed, then does its work and prints either one JSON object or a line or more of text.
// Adding, showing and syncing check the ledger's version before they touch its tables. Adding and
// syncing also read and check their own input before connecting, so a bad option or file is
// reported without reaching the server.
LedgerSession SessionOf(const Run& run) { return {.timeout_ms = run.settings.ledger_timeout_ms}; }

// The connection a command works through, or the exit code it ends with.
struct Reached {
  std::unique_ptr<PgConnection> connection;
  LedgerTarget target;
  // Callers must test this before they use `connection`, which is null whenever Reach failed.
  int code = kExitDone;
};

// The message is already out when this returns with a failure. A target that cannot be read ends
// as bad usage, a server that cannot be reached as a file error. args.at(0) is the ledger argument
// in every command here.
Reached Reach(Run& run) {
  Reached reached;
  Result<LedgerTarget> target = ReadLedgerTarget(run.options.args.at(0), run.io.environment, SessionOf(run));
  if (!target.ok()) {
    reached.code = Fail(run, kExitUsage, target.error());
    return reached;
  }
  reached.target = *target;
  Say(run, 1, "reaching the ledger at " + reached.target.shown);
  Result<std::unique_ptr<PgConnection>> opened = PgConnection::Open(reached.target.keywords, SessionOf(run).timeout_ms);
  if (!opened.ok()) {
    reached.code = Fail(run, kExitFile, "cannot reach the ledger at " + reached.target.shown + ": " + opened.error());
    return reached;
  }
  reached.connection = std::move(*opened);
  return reached;
}

// The last value a counter gives before the end of its form's range.
uint32_t LastValue(const SerialCounter& counter) {
  const uint32_t range = SerialRange(counter.form);
  // Integer division rounds down to whole steps. For a range of 100, start 5 and step 10: (99 - 5)
  // / 10 is 9, so the last value is 5 + 90 = 95. It needs a start below the range, as the unsigned
  // subtraction would wrap, and a step above 0.
  return counter.start + (range - 1 - counter.start) / counter.step * counter.step;
}

// The step in the digits of the counter's own form, without the leading zeros that an ID has:
// "0010" becomes "10". The min() keeps the last character when all are zeros, so the text never
// becomes empty.
std::string StepText(const SerialCounter& counter) {
  std::string step = SerialText(counter.step, counter.form);
  step.erase(0, std::min(step.find_first_not_of('0'), step.size() - 1));
  return step;
}

}  // namespace

// Does not check the version first, as the other commands do, because there is not yet a ledger to
// have one.
int LedgerInitCommand(Run& run) {
  Reached reached = Reach(run);
  if (reached.code != kExitDone) return reached.code;
  if (Status made = InitLedger(*reached.connection, reached.target.shown); !made.ok()) {
    return Fail(run, kExitFile, made.error());
  }
  if (run.options.json) return PrintJson(run, {{"ledger", reached.target.shown}, {"version", kLedgerVersion}}, kExitDone);
  run.io.out << "Made the ledger at " << ShownSafely(reached.target.shown) << ", version " << kLedgerVersion << ".\n";
  return kExitDone;
}

int LedgerMigrateCommand(Run& run) {
  Reached reached = Reach(run);
  if (reached.code != kExitDone) return reached.code;
  // Migrating skips the version check as well, since a ledger at an older version is just what
  // this command is for.
  const Result<MigrateOutcome> migrated = MigrateLedger(*reached.connection, reached.target.shown, LedgerMigrations());
  if (!migrated.ok()) return Fail(run, kExitFile, migrated.error());
  if (run.options.json) {
    return PrintJson(run, {{"ledger", reached.target.shown}, {"from", migrated->from}, {"to", migrated->to}}, kExitDone);
  }
  const std::string shown = ShownSafely(reached.target.shown);
  // Equal versions mean that no migration was needed; this still ends as done, so a script can run
  // the command again.
  if (migrated->from == migrated->to) {
    run.io.out << "The ledger at " << shown << " is at version " << migrated->to << " already.\n";
  } else {
    run.io.out << "Migrated the ledger at " << shown << " from version " << migrated->from << " to " << migrated->to
               << ".\n";
  }
  return kExitDone;
}

int LedgerCounterAddCommand(Run& run) {
  const Options& options = run.options;
  const std::string& name = options.args.at(1);
  // The two are equal when both options are empty or both are given, and either case is refused.
  if (options.serial.empty() == options.serial_list.empty()) {
    return Fail(run, kExitUsage, "ledger counter add takes --serial START[:STEP] or --serial-list FILE, one of them");
  }
  if (!options.serial_form.empty() && options.serial.empty()) {
    return Fail(run, kExitUsage, "--serial-form is the form of --serial's IDs; a list's IDs are as its file has them");
  }
  SerialCounter counter;
  std::vector<std::string> ids;
  if (!options.serial.empty()) {
    // Without --serial-form the IDs are decimal. A name that is not known gives an empty optional,
    // which is refused before the counter is parsed.
    const std::optional<SerialForm> form =
        options.serial_form.empty() ? SerialForm::Dec : SerialFormNamed(options.serial_form);
    if (!form) return Fail(run, kExitUsage, "--serial-form must be dec, hex or alnum (got \"" + options.serial_form + "\")");
    const SerialCounterRead read = ParseSerialCounter(options.serial, *form);
    if (!read.ok()) return Fail(run, kExitUsage, "--serial " + read.refusal);
    counter = read.counter;
  } else {
    Result<std::vector<std::string>> list = ReadSerialList(options.serial_list);
    if (!list.ok()) return Fail(run, kExitFile, list.error());
    ids = std::move(*list);
  }
  Reached reached = Reach(run);
  if (reached.code != kExitDone) return reached.code;
  PgConnection& connection = *reached.connection;
  if (Status version = CheckLedgerVersion(connection, reached.target.shown); !version.ok()) {
    return Fail(run, kExitFile, version.error());
  }
  // From here on an empty `ids` means a serial counter. The branches below rely on it: `counter`
  // is filled in only in that case, and front() and back() need a list with at least one ID.
  const Status added = ids.empty() ? AddSerialCounter(connection, name, counter) : AddIdList(connection, name, ids);
  if (!added.ok()) return Fail(run, kExitFile, added.error() + " (" + reached.target.shown + ")");
  if (run.options.json) {
    nlohmann::json object = {{"ledger", reached.target.shown}, {"counter", name}};
    if (ids.empty()) {
      object.update({{"kind", "serial"},
                     {"serial_form", SerialFormName(counter.form)},
                     {"first", SerialText(counter.start, counter.form)},
                     {"step", StepText(counter)},
                     {"last", SerialText(LastValue(counter), counter.form)}});
    } else {
      // The first and last are by place in the file, not by value.
      object.update({{"kind", "list"}, {"ids", ids.size()}, {"first", ids.front()}, {"last", ids.back()}});
    }
    return PrintJson(run, object, kExitDone);
  }
  const std::string where = " to the ledger at " + reached.target.shown;
  if (ids.empty()) {
    run.io.out << ShownSafely("Added the counter " + name + where + ": " + SerialFormName(counter.form) + " IDs from " +
                              SerialText(counter.start, counter.form) + ", step " + StepText(counter) + ", up to " +
                              SerialText(LastValue(counter), counter.form))
               << ".\n";
  } else {
    run.io.out << ShownSafely("Added the list " + name + where + ": " + std::to_string(ids.size()) + " IDs, from " +
                              ids.front() + " to " + ids.back())
               << ".\n";
  }
  return kExitDone;
}

int LedgerShowCommand(Run& run) {
  Reached reached = Reach(run);
  if (reached.code != kExitDone) return reached.code;
  if (Status version = CheckLedgerVersion(*reached.connection, reached.target.shown); !version.ok()) {
    return Fail(run, kExitFile, version.error());
  }
  // The three options go into the filter as given, the empty ones too; choosing what they match is
  // left to ReadLedgerView.
  const LedgerFilter filter{.lot = run.options.lot, .id = run.options.id, .bench = run.options.bench};
  Result<nlohmann::json> view = ReadLedgerView(*reached.connection, filter);
  if (!view.ok()) return Fail(run, kExitFile, view.error() + " (" + reached.target.shown + ")");
  if (run.options.json) {
    nlohmann::json object = *view;
    object["ledger"] = reached.target.shown;
    return PrintJson(run, object, kExitDone);
  }
  run.io.out << LedgerViewText(*view);
  return kExitDone;
}

int LedgerSyncCommand(Run& run) {
  const std::string& path = run.options.args.at(1);
  const Result<LogRead> log = ReadProductionLog(path);
  if (!log.ok()) return Fail(run, kExitFile, log.error());
  // The log itself says which bench and counter it belongs to, so the command takes neither as an
  // option. A log that names no ledger is refused here.
  const Result<LedgerOfLog> source = LedgerOfLogRead(*log);
  if (!source.ok()) return Fail(run, kExitFile, path + ": " + source.error() + ", so it has nothing for a ledger");
  const std::vector<LedgerOutcome> outcomes = OutcomesOfLog(*log, source->counter);
  Reached reached = Reach(run);
  if (reached.code != kExitDone) return reached.code;
  if (Status version = CheckLedgerVersion(*reached.connection, reached.target.shown); !version.ok()) {
    return Fail(run, kExitFile, version.error());
  }
  const Result<int> written = SyncOutcomes(*reached.connection, source->bench, outcomes);
  if (!written.ok()) return Fail(run, kExitFile, written.error() + " (" + reached.target.shown + ")");
  if (run.options.json) {
    // `outcomes` counts what the log holds and `written` what was new to the ledger: a log of 10
    // with 7 new gives 10 and 7, and syncing it again gives 10 and 0.
    return PrintJson(run,
                     {{"ledger", reached.target.shown}, {"log", path}, {"bench", source->bench},
                      {"counter", source->counter}, {"outcomes", outcomes.size()}, {"written", *written}},
                     kExitDone);
  }
  run.io.out << ShownSafely("Wrote " + std::to_string(*written) + " of the " + std::to_string(outcomes.size()) +
                            " outcomes of bench " + source->bench + " in " + path + " to the ledger at " +
                            reached.target.shown + (*written < static_cast<int>(outcomes.size())
                                                        ? "; it held the others already"
                                                        : ""))
             << ".\n";
  return kExitDone;
}

}  // namespace gds
