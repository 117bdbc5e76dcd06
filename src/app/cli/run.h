// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands of gdsprog share: the command line as parsed, the
// settings, and the one way they speak to the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/cli/gdsprog.h"

namespace gds {

struct Options {
  std::string command;
  std::vector<std::string> args;
  SettingOverrides overrides;  // --cable, --sim-chip, --sim-file, --trace, --pins, --port
  std::string port;            // --port, for the cable chosen
  std::string from;            // --from FORMAT: the inputs' format
  std::string to;              // --to FORMAT: the output's format
  std::string device;          // --device 22|18|14: a JEDEC file's chip
  bool json = false;
  bool repeat = false;
  bool labels = false;
  bool mono = false;
  bool quiet = false;
  bool dry_run = false;
  bool cells = false;  // verify, diff: the plain list of differing cells
  bool bytes = false;  // diff: the bytes as stored, not as the chip would hold them
  bool no_realtime = false;  // program, gang: normal scheduling for the waits
  // gang: its stations, log, IDs and limits, as given.
  std::vector<std::string> stations;
  std::string stations_file;
  std::string log;
  std::string serial;       // and ledger counter add
  std::string serial_form;  // and ledger counter add
  std::string serial_list;  // and ledger counter add
  std::string lot;          // and ledger show
  std::string count;
  std::string max_failures;
  // gang on a ledger, and ledger show's filters.
  std::string ledger;       // --ledger URI
  std::string bench;        // --bench NAME
  std::string serial_name;  // --serial-name COUNTER
  std::string id;           // --id ID
  int verbose = 0;     // -v 1, -vv 2
};

struct Run {
  CliIo& io;
  Options options;
  Settings settings;
  // What --json's object tells besides a command's own fields: the first
  // failure said (Fail, EndInterrupted) and every warning, in order.
  std::string error;
  std::vector<std::string> warnings;
  bool json_printed = false;  // the command printed its own object
};

// Writes "gdsprog: " and `text` as one line on the error stream and returns
// `code`, so that a command can end with `return Fail(run, code, why)`.
int Fail(Run& run, int code, std::string_view text);
// A line on the error stream that --json's object lists as a warning.
void Warn(Run& run, std::string_view text);
// A line for -v (level 1) or -vv (level 2), on the error stream.
void Say(Run& run, int level, std::string_view text);

// True once Ctrl+C, SIGTERM or SIGHUP has come; the signal's number, else 0.
int InterruptSignal(const Run& run);
// Ends a command that a signal stopped: "Interrupted" and `what` (what the
// chip now holds, what was not written) on the error stream; returns 128 +
// the signal's number.
int EndInterrupted(Run& run, std::string_view what);

}  // namespace gds
