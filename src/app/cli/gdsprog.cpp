// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gdsprog.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/design_commands.h"
#include "app/cli/run.h"
#include "app/formats.h"
#include "app/version.h"
#include "cable/cables.h"
#include "core/device.h"
#include "core/word_list.h"
#include "os/text.h"

namespace gds {

namespace {


// Takes one gdsprog command line from its arguments to an exit code, and builds the help texts.
// The options are parsed into run.options, the remaining words are matched to a row of
// Subcommands(), the options are checked against that row, and the row's function runs last, after
// the settings are read if it needs them. The tables of commands, flags and settings drive both
// the parsing and the help, so the two change together. Errors pass through Fail, which keeps the
// first message for the JSON object that RunGdsprog prints after a failure.
std::string Usage(const Subcommand& command) {
  std::string usage = std::string("gdsprog ") + command.name;
  if (command.arguments[0] != '\0') usage += std::string(" ") + command.arguments;
  return usage;
}

// Text of `width` or more comes back whole, never cut, so callers that need a gap after it must
// add their own break.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), ' ');
  return text;
}

std::string Spelling(const FlagSpec& flag) {
  std::string text = flag.short_name != nullptr ? std::string(flag.short_name) + ", " + flag.name : flag.name;
  if (flag.value != nullptr) text += std::string(" ") + flag.value;
  return text;
}

// One line of the help: a long spelling puts the text on a line of its own.
std::string FlagLine(const FlagSpec& flag) {
  const std::string spelling = Spelling(flag);
  // The help text starts at column 20: two spaces of indent and 18 of spelling. A spelling of 17
  // still leaves one space before the text; one of 18 would touch it, so the text moves to the
  // next line behind 20 spaces.
  return "  " + Padded(spelling, 18) + (spelling.size() >= 18 ? "\n" + std::string(20, ' ') : "") + flag.help + "\n";
}

// "info, verify, diff and devices": the commands whose row takes `flag`.
std::string CommandsTaking(Flag flag) {
  std::vector<std::string> names;
  for (const Subcommand& command : Subcommands()) {
    if (command.takes.Has(flag)) names.emplace_back(command.name);
  }
  return JoinedList(names, " and ");
}

// Gives back the exit code so that a caller can say why and return in one statement.
int BadUsage(Run& run, const std::string& why) { return Fail(run, kExitUsage, why + "; see gdsprog --help"); }

// The row whose words are the first words of `words`, and how many they
// are: "ledger counter add" takes three.
const Subcommand* FindCommand(std::span<const std::string> words, size_t& taken) {
  // Rows are tried in table order and the first match wins, so a name that begins another row's
  // name would have to stand after it.
  for (const Subcommand& command : Subcommands()) {
    std::istringstream names(command.name);
    std::string name;
    size_t count = 0;
    // Comparing stops at the first word that differs or when the given words run out: "ledger"
    // alone does not match "ledger show", since nothing is left to compare with "show".
    bool matches = true;
    while (matches && names >> name) matches = count < words.size() && words[count++] == name;
    if (!matches) continue;
    taken = count;
    return &command;
  }
  return nullptr;
}

// `args` as words: a command's name given as one argument ("ledger show")
// is its words.
std::vector<std::string> WordsOf(std::span<const std::string> args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    std::istringstream split(arg);
    std::string word;
    while (split >> word) words.push_back(word);
  }
  return words;
}

// The row `words` name, all of them.
const Subcommand* FindCommand(std::span<const std::string> words) {
  size_t taken = 0;
  const Subcommand* command = FindCommand(words, taken);
  return command != nullptr && taken == words.size() ? command : nullptr;
}

// "init, migrate, counter add or show": what follows `group` in its rows.
std::string GroupActions(std::string_view group) {
  std::vector<std::string> actions;
  for (const Subcommand& command : Subcommands()) {
    const std::string_view name = command.name;
    // The added space makes the group match as a whole word. For "ledger", the row "ledger counter
    // add" leaves "counter add".
    if (name.starts_with(std::string(group) + " ")) actions.emplace_back(name.substr(group.size() + 1));
  }
  std::string text;
  for (size_t i = 0; i < actions.size(); ++i) {
    text += actions[i];
    // The last gap gets " or ", the earlier ones a comma. With three actions, i = 0 adds ", " (2 <
    // 3), i = 1 adds " or " (3 is not below 3, but 2 is), and i = 2 adds nothing.
    text += i + 2 < actions.size() ? ", " : i + 1 < actions.size() ? " or " : "";
  }
  return text;
}

// A group's word alone, or with a word none of its rows has.
std::string UnknownCommand(std::span<const std::string> words) {
  if (words.empty()) return "no command given";
  // A word is a group when at least one row begins with it and a space.
  if (!GroupActions(words[0]).empty()) {
    if (words.size() == 1) return words[0] + " needs what to do: " + GroupActions(words[0]);
    std::string named = words[0] + " " + words[1];
    // The third word is quoted only when the first two form a group themselves: "ledger counter
    // foo" is named whole, but of "ledger foo bar" only "ledger foo".
    if (words.size() > 2 && !GroupActions(named).empty()) named += " " + words[2];
    return "unknown command \"" + named + "\"";
  }
  return "unknown command \"" + words[0] + "\"";
}

// The whole spelling must match, short or long, so neither shortened names nor joined short flags
// are found here; ParseOptions takes -vv itself.
const FlagSpec* FindFlag(std::string_view name) {
  for (const FlagSpec& flag : Flags()) {
    if (name == flag.name || (flag.short_name != nullptr && name == flag.short_name)) return &flag;
  }
  return nullptr;
}

const SettingOption* FindSetting(std::string_view name) {
  for (const SettingOption& option : SettingOptions()) {
    if (name == option.option) return &option;
  }
  return nullptr;
}

// Go leaves `code` alone and lets the command run; after Done or Bad the caller returns `code` as
// it was set.
enum class Parsed : uint8_t { Go, Done, Bad };

// Fills run.options. Done after --help or --version; Bad after saying why.
Parsed ParseOptions(Run& run, std::span<const std::string> args, std::vector<std::string>& given_flags,
                    int& code) {
  Options& options = run.options;
  std::vector<std::string> positional;
  bool only_positional = false;
  auto bad = [&](const std::string& why) {
    code = BadUsage(run, why);
    return Parsed::Bad;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option, so it stays an argument and can stand for standard
    // input or output. After "--" everything is an argument.
    if (only_positional || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      // Known from here on, for --json's failure object.
      if (options.command.empty()) options.command = arg;
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    // Only the first = splits, so a value may hold more of them: "--name=a=b" gives the value
    // "a=b".
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const SettingOption* setting = FindSetting(name);
    // Settings are looked up first; at most one of `setting` and `flag` is set from here on.
    const FlagSpec* flag = setting == nullptr ? FindFlag(name) : nullptr;
    if (setting == nullptr && flag == nullptr && name == "-vv") {
      options.verbose += 2;
      continue;
    }
    if (setting == nullptr && flag == nullptr) return bad("unknown option " + arg);
    const char* value_name = setting != nullptr ? setting->value : flag->value;
    if (setting != nullptr && value_name == nullptr) {
      if (equals != std::string::npos) return bad(name + " takes no value");
      // A setting without a value is a switch, and goes to ReadSettings as the text "1" under its
      // variable's name.
      options.overrides[setting->variable] = "1";
      continue;
    }
    if (value_name != nullptr) {
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value whatever it looks like, even with a leading
        // dash, and ++i keeps the loop from reading it again as an option.
        value = args[++i];
      }
      // An empty value would quietly mean the default.
      if (value.empty()) return bad(name + " needs a value (" + value_name + ")");
      if (setting != nullptr) {
        // Settings are not added to given_flags, so CheckFits does not look at them. When one is
        // repeated, the last value stays.
        options.overrides[setting->variable] = value;
      } else if (flag->list != nullptr) {
        (options.*(flag->list)).push_back(value);
        // The table's long name is kept, not what was typed, so a short spelling is reported by
        // its long name too.
        given_flags.push_back(flag->name);
      } else {
        options.*(flag->text) = value;
        given_flags.push_back(flag->name);
      }
      continue;
    }
    if (equals != std::string::npos) return bad(name + " takes no value");
    if (std::string_view(flag->name) == "--help") {
      // The command named before it, else the first word after it that
      // names one: `gdsprog program --help` is `gdsprog help program`.
      std::vector<std::string> words = positional;
      for (size_t j = i + 1; j < args.size() && positional.empty(); ++j) {
        if (!args[j].empty() && args[j][0] != '-') words.push_back(args[j]);
      }
      size_t taken = 0;
      const Subcommand* command = FindCommand(WordsOf(words), taken);
      // Words that name no command get the general help instead of an error, and options after
      // --help are not checked.
      run.io.out << (command != nullptr ? CommandHelpText(*command) : HelpText()) << std::flush;
      code = kExitDone;
      return Parsed::Done;
    }
    if (std::string_view(flag->name) == "--version") {
      run.io.out << VersionLine("gdsprog") << "\n" << std::flush;
      code = kExitDone;
      return Parsed::Done;
    }
    // The row points at the member of Options to set or count up, so a plain switch needs a new
    // row and no new branch here.
    if (flag->on != nullptr) options.*(flag->on) = true;
    if (flag->count != nullptr) ++(options.*(flag->count));
    given_flags.push_back(flag->name);
  }
  if (positional.empty()) return bad("no command given");
  options.command = positional.front();
  // For a command of several words, its later words are still at the front of args; RunCommand
  // removes them once the row is known.
  options.args.assign(positional.begin() + 1, positional.end());
  return Parsed::Go;
}

// Options that the command does not take are a mistake, not noise.
int CheckFits(Run& run, const Subcommand& command, const std::vector<std::string>& given_flags) {
  const Options& options = run.options;
  const size_t given = options.args.size();
  // Optional arguments widen the range upwards: one required and one optional accept 1 or 2.
  if (given < static_cast<size_t>(command.argument_count) ||
      given > static_cast<size_t>(command.argument_count + command.optional_count)) {
    return BadUsage(run, std::string(command.name) + " takes " +
                             (command.arguments[0] == '\0' ? std::string("no arguments") : command.arguments) +
                             ": " + Usage(command));
  }
  for (const std::string& name : given_flags) {
    // The lookup cannot miss, because ParseOptions puts only names from the flag table into
    // given_flags.
    const FlagSpec& flag = *FindFlag(name);
    if (flag.only_for == Flag::None || command.takes.Has(flag.only_for)) continue;
    return BadUsage(run, flag.misuse != nullptr ? std::string(flag.misuse)
                                                : name + " is for " + CommandsTaking(flag.only_for));
  }
  return kExitDone;
}

// A bench names each station's cable: the options of the one cable would
// quietly mean nothing.
int CheckOneCable(Run& run, const Subcommand& command) {
  if (!command.takes.Has(Flag::Gang)) return kExitDone;
  std::string given = run.options.port.empty() ? "" : "--port";
  for (const SettingOption& option : SettingOptions()) {
    const std::string variable = option.variable;
    // These four variables describe a single cable. Only typed options are in overrides at this
    // point, so the same variables set in the environment are not refused.
    const bool one_cable = variable == "GDS_CABLE" || variable == "GDS_PINS" || variable == "GDS_SIM_FILE" ||
                           variable == "GDS_TRACE";
    if (given.empty() && one_cable && run.options.overrides.count(variable) != 0) given = option.option;
  }
  if (given.empty()) return kExitDone;
  return BadUsage(run, given + " is for one cable; gang names each station's cable with --station");
}

// --port names the device of whichever cable is chosen, through the
// setting that cable's row says it stands for (the parallel port's empties
// its other places, so that it replaces the search of the three).
int ApplyPort(Run& run) {
  const std::string& port = run.options.port;
  if (port.empty()) return kExitDone;
  SettingOverrides& overrides = run.options.overrides;
  // The cable's kind must be known already, so the settings have to be read once before this runs.
  const CableType& type = CableTypeOf(run.settings.cable.kind);
  const char* variable = type.port.variable;
  if (variable == nullptr) {
    return BadUsage(run, "--port is for the " + PortCableNames() + " cables, not " + type.name);
  }
  for (const char* emptied : type.port.emptied) overrides[emptied] = "";
  overrides[variable] = port;
  // The settings are read a second time so that run.settings takes in the port and the port's
  // value is checked.
  const Status read = ReadSettings(run.io.environment, overrides, run.settings);
  if (read.ok()) return kExitDone;
  // The check names the variable; the user typed the option.
  const std::string named = std::string(variable) + " ";
  const std::string& why = read.error();
  // The space in `named` makes sure that a whole variable name is replaced, not the start of a
  // longer one: "NAME is bad" becomes "--port is bad".
  return Fail(run, kExitUsage, why.starts_with(named) ? "--port " + why.substr(named.size()) : why);
}


// The first failure a command said, for --json's failure object.
void Record(Run& run, std::string_view text) {
  if (run.error.empty()) run.error = text;
}

void SayLine(Run& run, std::string_view text) { run.io.err << "gdsprog: " << ShownSafely(text) << "\n" << std::flush; }

// Whether the line asks for --json, wherever it stands: a failure before
// the option was reached still answers in JSON.
bool JsonAsked(const Run& run, std::span<const std::string> args) {
  // This is set only if parsing got as far as the option, hence the search through the raw
  // arguments below.
  if (run.options.json) return true;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // Only the part before = is compared, so "--json=1" counts as asking too.
    if (arg.substr(0, arg.find('=')) == "--json") return true;
  }
  return false;
}

int RunCommand(Run& run, std::span<const std::string> args) {
  CliIo& io = run.io;
  std::vector<std::string> given_flags;
  int code = kExitDone;
  // Done and Bad both end here, with the code that ParseOptions set.
  if (ParseOptions(run, args, given_flags, code) != Parsed::Go) return code;
  // The first word and the arguments are joined again because a command's name can be more than
  // one word.
  std::vector<std::string> words = {run.options.command};
  words.insert(words.end(), run.options.args.begin(), run.options.args.end());
  size_t taken = 0;
  const Subcommand* command = FindCommand(words, taken);
  if (command == nullptr) return BadUsage(run, UnknownCommand(words));
  // A group's words name the command, not its arguments.
  run.options.command = command->name;
  // The first word was never in args, hence taken - 1: for "ledger counter add x", args holds
  // "counter", "add" and "x", taken is 3, and erasing two leaves "x".
  run.options.args.erase(run.options.args.begin(), run.options.args.begin() + static_cast<std::ptrdiff_t>(taken - 1));
  if (const int bad = CheckFits(run, *command, given_flags)) return bad;
  if (const int bad = CheckOneCable(run, *command)) return bad;
  // Commands that need no settings run before any are read, so a bad GDS_ variable cannot stop
  // them.
  if (!command->reads_settings) return command->run(run);
  if (const std::string& device = run.options.device; !device.empty()) {
    bool known = false;
    // The size is compared as text with each row's decimal number, so a leading zero or a sign is
    // refused.
    for (const Device& row : Devices()) known = known || device == std::to_string(row.device_type);
    if (!known) return BadUsage(run, "--device must be " + DeviceSizes(" or ") + " (got \"" + device + "\")");
  }
  if (const Status read = ReadSettings(io.environment, run.options.overrides, run.settings); !read.ok()) {
    return Fail(run, kExitUsage, read.error());
  }
  // This comes after ReadSettings because the chosen cable decides which variable --port stands
  // for.
  if (const int bad = ApplyPort(run)) return bad;
  return command->run(run);
}

}  // namespace

int HelpCommand(Run& run) {
  if (run.options.args.empty()) {
    run.io.out << HelpText() << std::flush;
    return kExitDone;
  }
  const std::vector<std::string> words = WordsOf(run.options.args);
  size_t taken = 0;
  const Subcommand* command = FindCommand(words, taken);
  if (command == nullptr) return BadUsage(run, UnknownCommand(words));
  // Words beyond the command's name are refused, unlike in RunCommand, where they are the
  // command's arguments.
  if (taken < words.size()) {
    // The result is used without a test, so the table must keep a row named "help".
    const Subcommand* help = FindCommand(std::vector<std::string>{"help"});
    return BadUsage(run, std::string("help takes ") + help->arguments + ": " + Usage(*help));
  }
  run.io.out << CommandHelpText(*command) << std::flush;
  return kExitDone;
}

std::string HelpText() {
  std::string help = "Usage: gdsprog [OPTIONS] COMMAND [ARGUMENTS]\nPrograms " + DeviceNames(" and ") +
                     " chips through the editor's cables, and converts designs.\n\nCommands:\n";
  for (const Subcommand& command : Subcommands()) {
    const std::string usage = std::string(command.name) + " " + command.arguments;
    // The same columns as in FlagLine: from 18 characters on, the summary moves to a line of its
    // own.
    help += "  " + Padded(usage, 18) + (usage.size() >= 18 ? "\n" + std::string(20, ' ') : "") + command.summary + "\n";
  }
  help +=
      "\nFormats, by each file's extension in any letter case, or by their names with --from and --to;\n"
      "- is standard input (without --from, in the format its content shows) or output:\n";
  for (const FileFormat& format : FileFormats()) {
    // Only the first extension is shown, so every format needs at least one.
    help += "  " + Padded(std::string(format.name) + "  " + std::string(format.extensions.front()), 18) +
            format.summary + "\n";
  }
  help += "\nOptions, anywhere on the line:\n";
  for (const SettingOption& option : SettingOptions()) {
    const std::string spelling = option.value != nullptr ? std::string(option.option) + " " + option.value : option.option;
    help += "  " + Padded(spelling, 18) + option.help + "\n";
  }
  for (const FlagSpec& flag : Flags()) help += FlagLine(flag);
  help += "\nCables:\n";
  for (const CableType& type : CableTypes()) help += "  " + Padded(type.name, 18) + CableHelpLine(type) + "\n";
  help +=
      "\nEvery GDS_ variable of the editor works the same, and GDS_LEDGER_TIMEOUT sets the ledger's\n"
      "deadline; see gdsprog(1).\n"
      "\nExit codes: 0 done; 1 bad usage; 2 a file or the ledger cannot be read or written, or a file is\n"
      "not a design; 3 no cable; 4 no chip, or a chip of another size than the file; 5 differences found;\n"
      "130, 143, 129 ended by Ctrl+C, SIGTERM, SIGHUP. gang: 2 the log or the ledger could not be written,\n"
      "3 a station's cable was lost, 5 a chip failed or was refused, 4 a chip of another size, the first of\n"
      "these that applies.\n";
  return help;
}

std::string CommandHelpText(const Subcommand& command) {
  std::string help = "Usage: gdsprog [OPTIONS] " + std::string(command.name);
  if (command.arguments[0] != '\0') help += std::string(" ") + command.arguments;
  help += "\n" + std::string(command.summary) + "\n";
  // The lines are gathered first so that the heading is left out for a command without flags of
  // its own.
  std::string own;
  for (const FlagSpec& flag : Flags()) {
    if (flag.only_for == Flag::None || !command.takes.Has(flag.only_for)) continue;
    own += FlagLine(flag);
  }
  if (!own.empty()) help += "\nOptions of " + std::string(command.name) + ":\n" + own;
  // The options every command takes, by name: their lines are in --help.
  std::vector<std::string> common;
  for (const SettingOption& option : SettingOptions()) common.emplace_back(option.option);
  for (const FlagSpec& flag : Flags()) {
    if (flag.only_for == Flag::None) common.emplace_back(flag.name);
  }
  help += "\nAs every command, it takes " + JoinedList(common, " and ") + ": see gdsprog --help.\n";
  return help;
}

// Recording keeps only the first message, but each one is printed, so a later failure shows on the
// screen and not in the JSON error.
int Fail(Run& run, int code, std::string_view text) {
  Record(run, text);
  SayLine(run, text);
  return code;
}

// A warning goes to run.warnings and not to run.error, so it is never reported as the reason for a
// failure.
void Warn(Run& run, std::string_view text) {
  run.warnings.emplace_back(text);
  SayLine(run, text);
}

// With verbose at 2, messages of levels 1 and 2 are printed and those of level 3 are not.
void Say(Run& run, int level, std::string_view text) {
  if (run.options.verbose >= level) SayLine(run, text);
}

// Returns 0 for no signal, also when the caller gave no function to ask.
int InterruptSignal(const Run& run) { return run.io.interrupted ? run.io.interrupted() : 0; }

int EndInterrupted(Run& run, std::string_view what) {
  const int signal_number = InterruptSignal(run);
  const std::string text = "Interrupted" + std::string(what);
  Record(run, text);
  SayLine(run, text);
  // SIGTERM, signal 15, ends with 143. When no signal is reported, 2 stands in for it, which gives
  // the 130 of Ctrl+C.
  return kExitSignalBase + (signal_number != 0 ? signal_number : 2);
}

int RunGdsprog(std::span<const std::string> args, CliIo& io) {
  // gdsprog has no window: a setting of the editor's window alone is not
  // read, so that one the editor refuses stops no command here.
  CliIo windowless = io;
  // The change is made to a copy, so the caller's own environment stays whole.
  windowless.environment = WithoutWindowSettings(io.environment);
  Run run{windowless, {}, {}};
  const int code = RunCommand(run, args);
  // A script that asked for JSON gets an object whatever went wrong.
  if (code != kExitDone && !run.json_printed && JsonAsked(run, args)) {
    // Reached only when no JSON was printed before, so output that a failing command already wrote
    // is not followed by a second object. The command is null if parsing failed before any word
    // was seen.
    PrintJson(run,
              {{"command", run.options.command.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.options.command)},
               {"error", run.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.error)}},
              code);
  }
  return code;
}

}  // namespace gds
