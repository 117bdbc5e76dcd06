// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog's two tables: its subcommands, and the flags a command may take.
// The parser, --help and the test that holds gdsprog(1) to them all walk
// these rows; a new subcommand is one row of the first table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "app/cli/run.h"

namespace gds {

// The flags that only some commands take, one bit each.
enum class Flag : uint16_t {
  None = 0,
  Json = 1 << 0,
  Repeat = 1 << 1,
  Picture = 1 << 2,  // --labels, --mono: for a .png output
  DryRun = 1 << 3,
  Cells = 1 << 4,
  Device = 1 << 5,  // --device: a JEDEC input's chip
  From = 1 << 6,
  To = 1 << 7,
  Bytes = 1 << 8,
  Gang = 1 << 9,      // a bench's stations, log, serial IDs and limits
  Realtime = 1 << 10,  // --no-realtime
  Serial = 1 << 11,  // --serial, --serial-form, --serial-list: where IDs come from
  Lot = 1 << 12,     // --lot: a run's, or which of a ledger's records
  Bench = 1 << 13,   // --bench: a bench's name on a ledger, or which of its records
  Filter = 1 << 14,  // --id: which of a ledger's records
};

struct FlagSet {
  uint16_t bits = 0;
  constexpr FlagSet(std::initializer_list<Flag> flags) {
    for (const Flag flag : flags) bits = static_cast<uint16_t>(bits | static_cast<uint16_t>(flag));
  }
  constexpr bool Has(Flag flag) const { return (bits & static_cast<uint16_t>(flag)) != 0; }
};

struct Subcommand {
  const char* name;  // one word, or several for a command of a group ("ledger show")
  const char* arguments = "";  // the usage line's words, e.g. "IN OUT"; "[COMMAND]" may be left out
  int argument_count = 0;      // how many it needs
  int optional_count = 0;      // how many more it may take
  const char* summary;  // one line for --help
  FlagSet takes{};      // the flags it takes beyond those every command takes
  int (*run)(Run&);
  bool reads_settings = true;  // false: it answers before the GDS_ settings are read
};
std::span<const Subcommand> Subcommands();

// One flag: how it is spelt, what it sets and which commands take it.
struct FlagSpec {
  const char* name;                  // "--json"
  const char* short_name = nullptr;  // "-n"
  const char* value = nullptr;       // what its value is, for one that takes one: "FORMAT"
  const char* help;                  // one line for --help
  Flag only_for = Flag::None;        // None: every command takes it
  bool Options::*on = nullptr;       // a flag that is set
  std::string Options::*text = nullptr;  // a flag's value
  int Options::*count = nullptr;     // a flag counted (-v, -vv)
  std::vector<std::string> Options::*list = nullptr;  // a flag given once per value (--station)
  const char* misuse = nullptr;      // what to say when a command that does not take it gets it
};
std::span<const FlagSpec> Flags();

// What gdsprog --help prints, and what gdsprog help COMMAND (or COMMAND
// --help) prints of one command: its usage line, its summary and the flags
// it takes.
std::string HelpText();
std::string CommandHelpText(const Subcommand& command);
// The help command itself: HelpText, or one command's.
int HelpCommand(Run& run);

}  // namespace gds
