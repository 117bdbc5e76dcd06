// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/gang_command.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/cli/chip_session.h"
#include "app/cli/design_commands.h"
#include "app/cli/gang/bench.h"
#include "app/cli/gang/chip_image.h"
#include "app/cli/gang/id_source.h"
#include "app/cli/gang/production_log.h"
#include "app/cli/gang/station.h"
#include "app/cli/gang/stations.h"
#include "app/cli/ledger/ledger_ids.h"
#include "app/version.h"

namespace gds {

namespace {

// How often the run looks at the signals and redraws the stations' lines.
constexpr auto kLookEvery = std::chrono::milliseconds(100);
// The most a --count or --max-failures may be.
constexpr long kMostCount = 1'000'000;

int BadUsage(Run& run, const std::string& why) { return Fail(run, kExitUsage, why + "; see gdsprog --help"); }

// A whole number 1..kMostCount, or 0 when `text` is not one.
int CountOf(const std::string& text) {
  // The length is bounded before std::stol sees the text, so the conversion can neither overflow
  // nor throw. Seven digits are just enough for 1000000; 9999999 passes here and is turned away by
  // the range check below.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const long value = std::stol(text);
  return value >= 1 && value <= kMostCount ? static_cast<int>(value) : 0;
}

std::string SignalName(int number) {
  switch (number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(number);
  }
}

// With the hook this is a count of stop requests. Without it, a pending signal can only be told
// from none, so the answer never goes above 1 and the run never reaches the second stage of
// stopping.
int Requests(const Run& run) {
  if (run.io.interrupt_requests) return run.io.interrupt_requests();
  return InterruptSignal(run) != 0 ? 1 : 0;
}

// IDs from a ledger that several benches share: its counter's name and
// this bench's, never a counter of the bench's own beside it.
std::unique_ptr<IdSource> LedgerIdsOf(Run& run, int& code) {
  const Options& options = run.options;
  // Options for local IDs are refused and not ignored, so a user cannot believe that a --serial
  // given beside --ledger had any effect.
  if (!options.serial.empty() || !options.serial_list.empty() || !options.serial_form.empty()) {
    code = BadUsage(run, "with --ledger the IDs come from the ledger's counter (--serial-name); --serial, "
                         "--serial-form and --serial-list are for a bench's own IDs");
    return nullptr;
  }
  if (options.bench.empty() || options.serial_name.empty()) {
    code = BadUsage(run, "gang --ledger needs --bench NAME (this bench's, one live run each) and --serial-name "
                         "COUNTER (the ledger's counter or list)");
    return nullptr;
  }
  const LedgerSession session{.timeout_ms = run.settings.ledger_timeout_ms};
  const Result<LedgerTarget> target = ReadLedgerTarget(options.ledger, run.io.environment, session);
  if (!target.ok()) {
    code = Fail(run, kExitUsage, target.error());
    return nullptr;
  }
  return MakeLedgerIds(*target, session, options.bench, options.serial_name);
}

// Where the IDs come from, from the options; null after saying why.
std::unique_ptr<IdSource> IdsOf(Run& run, int& code) {
  const Options& options = run.options;
  // `code` means something only beside a null return: after a success it may still hold
  // kExitUsage, and the caller reads it only when no source came back.
  code = kExitUsage;
  if (!options.ledger.empty()) return LedgerIdsOf(run, code);
  if (!options.bench.empty() || !options.serial_name.empty()) {
    code = BadUsage(run, "--bench and --serial-name are for a bench on a ledger: give --ledger URI");
    return nullptr;
  }
  // The two sides are equal both when neither option is given and when both are, so one test
  // covers the two mistakes.
  if (options.serial.empty() == options.serial_list.empty()) {
    code = BadUsage(run, "gang gives every chip an ID: give --serial START[:STEP] or --serial-list FILE, one of them");
    return nullptr;
  }
  if (!options.serial_list.empty()) {
    if (!options.serial_form.empty()) {
      code = BadUsage(run, "--serial-form is for --serial");
      return nullptr;
    }
    Result<std::vector<std::string>> ids = ReadSerialList(options.serial_list);
    if (!ids.ok()) {
      code = Fail(run, kExitFile, ids.error());
      return nullptr;
    }
    return MakeListIds(options.serial_list, std::move(*ids));
  }
  const std::optional<SerialForm> form = SerialFormNamed(options.serial_form.empty() ? "dec" : options.serial_form);
  if (!form) {
    code = BadUsage(run, "--serial-form must be dec, hex or alnum (got \"" + options.serial_form + "\")");
    return nullptr;
  }
  const SerialCounterRead counter = ParseSerialCounter(options.serial, *form);
  if (!counter.ok()) {
    code = BadUsage(run, "--serial: " + counter.refusal);
    return nullptr;
  }
  return MakeCounterIds(counter.counter);
}

// The stations as named by --station and --stations; empty after saying why.
std::vector<StationSpec> SpecsOf(Run& run, int& code) {
  // Stations from the command line come first and those of the file after them; this order becomes
  // each station's index in the run.
  std::vector<std::string> texts = run.options.stations;
  code = kExitUsage;
  if (!run.options.stations_file.empty()) {
    Result<std::vector<std::string>> lines = ReadStationsFile(run.options.stations_file);
    if (!lines.ok()) {
      code = Fail(run, kExitFile, lines.error());
      return {};
    }
    texts.insert(texts.end(), lines->begin(), lines->end());
  }
  if (texts.empty()) {
    code = BadUsage(run, "gang needs its stations: --station CABLE[:PORT][,pins=MAP] for each, or --stations FILE");
    return {};
  }
  std::vector<StationSpec> specs;
  for (const std::string& text : texts) {
    Result<StationSpec> spec = ParseStationSpec(text);
    if (!spec.ok()) {
      code = BadUsage(run, spec.error());
      return {};
    }
    specs.push_back(std::move(*spec));
  }
  return specs;
}

LogEntry RunLine(const GangPlan& plan, LogEntry::Kind kind) {
  LogEntry line;
  line.kind = kind;
  line.time = LogTimeNow();
  line.version = plan.version;
  line.design = plan.design_name;
  line.design_sha256 = plan.design_sha256;
  line.lot = plan.lot;
  return line;
}

// The run's exit code: a log that could not be written first, then a lost
// cable, a chip that failed or was refused, a chip of another size.
int ExitCodeOf(const Bench& bench, const std::vector<StationRun>& runs) {
  // The flags are gathered over all stations before they are ranked, so the order of the stations
  // does not matter: a wrong size at the first and a lost cable at the third give kExitNoCable.
  bool lost = false, failed = false, wrong = false;
  for (const StationRun& run : runs) {
    lost = lost || run.cable_lost;
    failed = failed || run.failed;
    wrong = wrong || run.wrong_size;
  }
  if (bench.log_failed || bench.ids_failed) return kExitFile;
  if (lost) return kExitNoCable;
  if (failed) return kExitDiffers;
  if (wrong) return kExitChip;
  return kExitDone;
}

}  // namespace

// The order of the phases matters. Options, ID source and design file are checked before the log
// is opened, so a mistake there leaves no new log. Then the source is held against the log's
// history and the cables are opened, and only after that are lines written and threads started. At
// the end the threads are joined first, then the board is finished, the ended line written and the
// source told.
int GangCommand(Run& run) {
  const Options& options = run.options;
  if (options.log.empty()) return BadUsage(run, "gang needs --log FILE, the bench's record of every chip");
  int code = kExitDone;
  const std::vector<StationSpec> specs = SpecsOf(run, code);
  if (specs.empty()) return code;
  const std::unique_ptr<IdSource> ids = IdsOf(run, code);
  if (!ids) return code;
  GangPlan plan;
  // CountOf gives 0 for text it does not take, so 0 after the assignment means a bad option.
  // Without the option the plan keeps its default.
  if (!options.count.empty() && (plan.count = CountOf(options.count)) == 0) {
    return BadUsage(run, "--count must be a number of chips, 1 or more (got \"" + options.count + "\")");
  }
  if (!options.max_failures.empty() && (plan.max_failures = CountOf(options.max_failures)) == 0) {
    return BadUsage(run, "--max-failures must be a number of chips, 1 or more (got \"" + options.max_failures + "\")");
  }
  InputFile input;
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, input)) return failed;
  if (const Status reproduced = ReproducedByItsDesign(input); !reproduced.ok()) {
    return Fail(run, kExitFile, reproduced.error());
  }
  // From here on the run works from the design, not from the file's own cells, since the image
  // differs from chip to chip by its ID.
  plan.design = input.contents.design;
  plan.design_name = std::filesystem::path(options.args[0]).filename().string();
  plan.design_sha256 = DesignSha256(plan.design);
  plan.version = VersionLine("gdsprog").substr(std::string("gdsprog ").size());
  plan.lot = options.lot;
  plan.realtime = !options.no_realtime;
  plan.verbose = options.verbose;

  // Asked before LogWriter::Open, which creates a missing file: afterwards nothing would tell
  // whether this run made it.
  const bool log_was_there = std::filesystem::exists(options.log);
  LogRead history;
  Result<std::unique_ptr<LogWriter>> log = LogWriter::Open(options.log, history);
  if (!log.ok()) return Fail(run, kExitFile, log.error());
  // A refused run leaves no log behind that it made itself.
  const auto refuse = [&](int refused, const std::string& why) {
    if (!log_was_there && history.entries.empty()) unlink(options.log.c_str());
    return Fail(run, refused, why);
  };
  if (history.torn_tail) Warn(run, options.log + ": its last line was torn (a crash or a full disk): cut off");
  RunFacts facts{plan.version, plan.design_name, plan.design_sha256, plan.lot, {}};
  for (const StationSpec& spec : specs) facts.stations.push_back(spec.text);
  // The source sees the history before any cable is opened, so a counter or list that does not fit
  // the log is refused without touching a station.
  if (const std::optional<IdRefusal> refusal = ids->Begin(history, facts)) return refuse(refusal->exit_code, refusal->why);
  StationsOpened opened = OpenStations(specs, run.settings, run.io);
  if (opened.code != kExitDone) return refuse(opened.code, opened.why);

  // Every ID the last run reserved but never finished is spent.
  LogWriter& writer = **log;
  // `history` is the log as read at opening, so the lines appended here do not feed the loop. Each
  // copy keeps the station, lot, version and ID of the run that reserved it; only result, time and
  // extra fields are new. This waits until nothing more can refuse the run, as a refusal should
  // leave an existing log's entries as they were.
  for (LogEntry open : history.Open()) {
    open.result = LogResult::Abandoned;
    open.time = LogTimeNow();
    open.extra = nlohmann::ordered_json::object();
    if (const Status logged = writer.Append(open); !logged.ok()) return Fail(run, kExitFile, logged.error());
  }
  LogEntry started = RunLine(plan, LogEntry::Kind::RunStarted);
  // The local sources read these fields back from the log's first started line when a later run
  // begins.
  started.extra["ids"] = ids->RunFields();
  started.extra["stations"] = facts.stations;
  if (const Status logged = writer.Append(started); !logged.ok()) return Fail(run, kExitFile, logged.error());

  const Board::Style style = options.quiet ? Board::Style::Quiet
                             : run.io.err_is_terminal ? Board::Style::Terminal
                                                      : Board::Style::Lines;
  Board board(run.io.err, style, facts.stations);
  Bench bench(plan, writer, *ids, board);
  // Sized once and never grown: the threads keep references to its elements, and each element
  // points into opened.stations.
  std::vector<StationRun> runs(opened.stations.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].index = i;
    runs[i].station = &opened.stations[i];
    opened.stations[i].words->later = [&board, name = specs[i].text](std::string_view line) {
      board.Note(name + ": " + std::string(line), true);
    };
  }

  // The first signal lets each station finish the chip in hand, the second
  // stops each after its row in hand, a third ends the process.
  if (run.io.allow_requests) run.io.allow_requests(2);
  // Holds the full number before the first thread starts, so the loop below cannot find zero while
  // stations are still to be launched.
  std::atomic<size_t> running{runs.size()};
  std::vector<std::thread> threads;
  for (StationRun& station : runs) {
    // `station` is a reference to an element of `runs`, so the capture reaches that element and
    // stays good after this pass of the loop.
    threads.emplace_back([&bench, &station, &running] {
      RunStation(bench, station);
      // Counted down before the wake-up, so that the main thread, once woken, already finds the
      // new number.
      --running;
      bench.changed.notify_all();
    });
  }
  int said = 0;
  while (running > 0) {
    {
      std::unique_lock<std::mutex> lock(bench.mutex);
      // There is no predicate: a change, a timeout or a spurious wake-up all lead to the same
      // fresh look at requests and board. The timeout also bounds how long a signal waits, as a
      // signal does not notify `changed`.
      bench.changed.wait_for(lock, kLookEvery);
    }
    const int requests = Requests(run);
    // `said` is the highest stage already acted on, so each stage is entered once. When two
    // requests arrive between two looks, both blocks run in the same pass.
    if (requests >= 1 && said < 1) {
      bench.Stop();
      board.Note("stopping: each station finishes the chip in hand; again to stop after the row in hand", true);
    }
    if (requests >= 2 && said < 2) {
      bench.halt = true;
      bench.Stop();
    }
    said = std::max(said, requests);
    board.Redraw();
  }
  // `running` at zero does not mean that the threads are gone: one may still be inside notify_all.
  // They must be joined before `bench` and its condition variable go out of scope.
  for (std::thread& thread : threads) thread.join();
  board.Finish();
  // The cables outlive the board: what they say as they close is said plainly.
  for (size_t i = 0; i < runs.size(); ++i) {
    // The hooks set before the run hold a reference to `board`, which is destroyed before
    // `opened`, so they are replaced here.
    opened.stations[i].words->later = [&run, name = specs[i].text](std::string_view line) {
      Warn(run, name + ": " + std::string(line));
    };
  }

  RunTotals totals;
  for (const StationRun& station : runs) {
    totals.stations.push_back(station.totals);
    totals.all.Add(station.totals.tally);
    if (!station.interrupted.empty()) Warn(run, station.totals.station + ": Interrupted " + station.interrupted + ".");
  }
  // Requests may come from the hook with no signal recorded; the run then counts as stopped by
  // SIGINT.
  const int signal_number = said > 0 ? (InterruptSignal(run) != 0 ? InterruptSignal(run) : SIGINT) : 0;
  if (said > 0) totals.stopped = SignalName(signal_number);
  // A run halted by a second request reports the signal, for SIGINT kExitSignalBase + 2. After a
  // single request the chips in hand were finished, so the code still comes from what the stations
  // met.
  totals.exit_code = said >= 2 ? kExitSignalBase + signal_number : ExitCodeOf(bench, runs);
  if (!bench.stop_reason.empty()) Warn(run, bench.stop_reason);

  LogEntry ended = RunLine(plan, LogEntry::Kind::RunEnded);
  // Null, not an empty string, marks a run that no signal stopped.
  ended.extra["stopped"] = totals.stopped.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(totals.stopped);
  ended.extra["passed"] = totals.all.passed;
  ended.extra["failed"] = totals.all.Failed();
  ended.extra["exit_code"] = totals.exit_code;
  // After an earlier failure nothing more is tried. If this last line is the one that fails, the
  // code becomes kExitFile, unless the run was halted and already has a signal's code.
  if (!bench.log_failed && !writer.Append(ended).ok()) totals.exit_code = said >= 2 ? totals.exit_code : kExitFile;
  if (!writer.Failure().empty()) Warn(run, writer.Failure() + "; every station stopped before its next chip");
  // Comes after the join and after the exit code is final, as the source is called from one thread
  // at a time and End is its last call.
  ids->End(totals);

  if (options.json) return PrintJson(run, SummaryJson(totals), totals.exit_code);
  run.io.out << SummaryText(totals) << std::flush;
  return totals.exit_code;
}

}  // namespace gds
