// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/files.h"

namespace gds {
namespace {

// A setting that names a file we open must not name a FIFO, a device or a
// folder: opening one would wait for a writer for ever, or write where no
// file of ours belongs. Checked without opening anything. A trace may go to
// a data sink (/dev/null to do without it, /dev/full to see a failing disk),
// which never blocks; the chip's file may not, as it is replaced when saved.
enum class Sinks : uint8_t { Refused, Allowed };

Status CheckRegularFile(const char* variable, const std::string& path, Sinks sinks) {
  // An empty path means that the setting was not given, so there is nothing to check.
  if (path.empty()) return Status{};
  if (sinks == Sinks::Allowed && IsDataSink(path)) return Status{};
  // The phrase that comes back tells what the path is instead, and it completes the error line
  // after the quoted path.
  if (const std::optional<std::string> what = NotARegularFile(path)) {
    return Status::Failed(std::string(variable) + " must name a regular file: \"" + path + "\" " + *what);
  }
  return Status{};
}

// The window's own settings, after the cables'.
constexpr struct {
  // WithoutWindowSettings compares against this name too, so a row added here is both listed in
  // the help and hidden from whoever reads through that lookup.
  const char* name;
  const char* help;
} kWindowVariables[] = {
    {.name = "GDS_SCALE", .help = "the window's starting scale, 1 to 8"},
    {.name = "GDS_PRESENT", .help = "how the window shows its picture: surface (default) or renderer"},
    {.name = "GDS_VERBOSE", .help = "1: say how the window shows its picture"},
};

// gdsprog's own settings, after the window's.
constexpr struct {
  const char* name;
  const char* help;
} kGdsprogVariables[] = {
    {.name = "GDS_LEDGER_TIMEOUT", .help = "seconds gdsprog waits for the ledger's server in any one call (default 10)"},
};

constexpr int kMaxLedgerTimeoutS = 600;

// Unset or empty text leaves `timeout_ms` as the caller had it, which in ReadSettings is the
// default of 10000.
Status ReadLedgerTimeout(const char* text, int& timeout_ms) {
  if (text == nullptr || *text == '\0') return Status{};
  int seconds = 0;
  bool whole = true;
  for (const char* c = text; *c != '\0' && whole; ++c) {
    // The limit is tested before the next digit is added, so a long string of digits cannot
    // overflow the int: "60010" reaches 6001 after four digits and stops at the fifth. "6001" gets
    // through the loop and is caught by the range check below.
    whole = *c >= '0' && *c <= '9' && seconds <= kMaxLedgerTimeoutS;
    seconds = seconds * 10 + (*c - '0');
  }
  if (!whole || seconds < 1 || seconds > kMaxLedgerTimeoutS) {
    return Status::Failed("GDS_LEDGER_TIMEOUT must be a whole number of seconds from 1 to " +
                          std::to_string(kMaxLedgerTimeoutS) + " (got \"" + text + "\")");
  }
  timeout_ms = seconds * 1000;
  return Status{};
}

std::string HelpOf(const char* variable) {
  for (const CableSettingLine& line : CableSettingLines()) {
    if (line.variable == variable) return line.help;
  }
  return {};
}

}  // namespace

// Stops at the first bad value, so after a failure `settings` is only partly filled and must not
// be used.
Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings) {
  settings = Settings{};
  const char* scale = lookup("GDS_SCALE");
  if (scale != nullptr) settings.scale = scale;
  const char* verbose = lookup("GDS_VERBOSE");
  // Exactly "1" turns this on; any other value counts as off and is no error.
  settings.verbose = verbose != nullptr && std::strcmp(verbose, "1") == 0;
  if (const char* present = lookup("GDS_PRESENT"); present != nullptr && *present != '\0') {
    // Another word, such as "opengl", leaves `renderer` false and then fails the comparison with
    // "surface".
    settings.renderer = std::strcmp(present, "renderer") == 0;
    if (!settings.renderer && std::strcmp(present, "surface") != 0) {
      return Status::Failed(std::string("GDS_PRESENT must be surface or renderer (got \"") + present + "\")");
    }
  }
  // Comes before the file checks below, which test the paths this call puts in `settings.cable`.
  if (Status parsed = ParseCableEnvironment(lookup, settings.cable); !parsed.ok()) return parsed;
  if (Status timeout = ReadLedgerTimeout(lookup("GDS_LEDGER_TIMEOUT"), settings.ledger_timeout_ms); !timeout.ok()) {
    return timeout;
  }
  settings.state_folder = StateFolderOf(lookup);
  settings.cable.state_folder = settings.state_folder;
  if (Status sim_file = CheckRegularFile("GDS_SIM_FILE", settings.cable.sim_file, Sinks::Refused); !sim_file.ok()) {
    return sim_file;
  }
  return CheckRegularFile("GDS_TRACE", settings.cable.trace_path, Sinks::Allowed);
}

std::span<const SettingOption> SettingOptions() {
  // Built once, on the first call; being static, it outlives the span handed out.
  static const std::vector<SettingOption> options = {
      {"--cable", "GDS_CABLE", "NAME", "which cable, from the list below (default: GDS_CABLE, else the first)"},
      {"--sim-chip", "GDS_SIM_CHIP", "SIZE", "the simulated chip: 22, 18, 14 or none (GDS_SIM_CHIP)"},
      {"--sim-file", "GDS_SIM_FILE", "FILE", "where the simulated chip keeps its cells (GDS_SIM_FILE)"},
      {"--sim-fast", "GDS_SIM_FAST", nullptr, "the simulated cable does not sleep through its waits (GDS_SIM_FAST)"},
      {"--trace", "GDS_TRACE", "FILE.vcd", "record the wire as a trace (GDS_TRACE)"},
      {"--pins", "GDS_PINS", "MAP", HelpOf("GDS_PINS") + " (GDS_PINS)"},
  };
  return options;
}

std::span<const SettingVariable> SettingVariables() {
  static const std::vector<SettingVariable> variables = [] {
    std::vector<SettingVariable> table;
    for (const CableSettingLine& line : CableSettingLines()) table.push_back({line.variable, line.help});
    // The trailing flags go by position: the third member is `window_only`, the fourth
    // `gdsprog_only`.
    for (const auto& window : kWindowVariables) table.push_back({window.name, window.help, true});
    for (const auto& own : kGdsprogVariables) table.push_back({own.name, own.help, false, true});
    return table;
  }();
  return variables;
}

EnvironmentLookup WithoutWindowSettings(const EnvironmentLookup& lookup) {
  // Holds its own copy of `lookup`, since the returned function may outlive the argument.
  return [lookup](const char* name) -> const char* {
    for (const auto& window : kWindowVariables) {
      if (std::strcmp(name, window.name) == 0) return nullptr;
    }
    return lookup(name);
  };
}

Status ReadSettings(const EnvironmentLookup& lookup, const SettingOverrides& overrides, Settings& settings) {
  // Captures by reference, which is enough because it is used only within this call. An override
  // hides the environment's value even when it is empty.
  const EnvironmentLookup layered = [&](const char* name) -> const char* {
    const auto given = overrides.find(name);
    return given != overrides.end() ? given->second.c_str() : lookup(name);
  };
  Status status = ReadSettings(layered, settings);
  if (status.ok()) return status;
  // The checks name the variable first ("GDS_CABLE must be ..."); the user
  // typed the option.
  for (const SettingOption& option : SettingOptions()) {
    // The space makes the whole name match, not just the start of a longer one.
    const std::string variable = std::string(option.variable) + " ";
    // A bad value that came from the environment keeps the variable's name in its message.
    if (overrides.count(option.variable) != 0 && status.error().starts_with(variable)) {
      // Cutting one character less than the prefix keeps the space: "GDS_TRACE must name ..."
      // becomes "--trace must name ...".
      status = Status::Failed(option.option + status.error().substr(variable.size() - 1));
    }
  }
  return status;
}

std::string StateFolderOf(const EnvironmentLookup& lookup) {
  // A relative XDG_STATE_HOME is to be ignored, as the base directories say.
  if (const char* state = lookup("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/gdsedit";
  }
  // An empty or relative HOME is passed over as well, and the result is then empty. HOME=/root
  // gives /root/.local/state/gdsedit.
  if (const char* home = lookup("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/state/gdsedit";
  }
  return {};
}

EnvironmentLookup ProcessEnvironment() {
  // The pointer leads into the process's environment, so a later change to that variable may
  // invalidate it.
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace gds
