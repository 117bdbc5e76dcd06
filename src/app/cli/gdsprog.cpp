#include "app/cli/gdsprog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "cable/cable_list.h"
#include "app/cli/check_cable.h"
#include "app/cli/chip_commands.h"
#include "app/cli/design_files.h"
#include "app/cli/json_line.h"
#include "app/cli/run.h"
#include "core/design_text.h"
#include "os/text.h"

namespace gds {

namespace {

int ConvertCommand(Run& run);
int DiffCommand(Run& run);
int CablesCommand(Run& run);

// One row per command: what --help prints and what the parser checks.
struct Subcommand {
  const char* name;
  const char* arguments;  // for the usage line
  size_t argument_count;
  const char* summary;
  bool takes_json;
  bool takes_repeat;
  bool takes_picture;  // --labels, --mono: an output that may be a .png
  int (*run)(Run&);
};

constexpr Subcommand kSubcommands[] = {
    {"info", "", 0, "the cable in use and the chip on it", true, false, false, InfoCommand},
    {"read", "OUT", 1, "read the chip into OUT", false, false, true, ReadCommand},
    {"program", "FILE", 1, "erase, program and verify the chip, as the editor's Program does", false, true, false,
     ProgramCommand},
    {"verify", "FILE", 1, "compare the chip with FILE, as the editor's Verify does", true, false, false,
     VerifyCommand},
    {"erase", "", 0, "erase the chip", false, false, false, EraseCommand},
    {"convert", "IN OUT", 2, "convert a design between formats", false, false, true, ConvertCommand},
    {"diff", "A B", 2, "what differs between two designs, in the text form's terms", true, false, false,
     DiffCommand},
    {"cables", "", 0, "the cables this machine can see", false, false, false, CablesCommand},
    {"check-cable", "", 0, "check the cable's wiring step by step, then read the chip's ID", false, false, false,
     CheckCableCommand},
};

std::string Usage(const Subcommand& command) {
  std::string usage = std::string("gdsprog ") + command.name;
  if (command.arguments[0] != '\0') usage += std::string(" ") + command.arguments;
  return usage;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), ' ');
  return text;
}

std::string HelpText() {
  std::string help =
      "Usage: gdsprog [OPTIONS] COMMAND [ARGUMENTS]\n"
      "Programs " + DeviceNames(" and ") + " chips through the editor's cables, and converts designs.\n"
      "\nCommands:\n";
  for (const Subcommand& command : kSubcommands) {
    help += "  " + Padded(std::string(command.name) + " " + command.arguments, 18) + command.summary + "\n";
  }
  help +=
      "\nFormats, by each file's extension in any letter case: .gds the design file, .txt the design's\n"
      "text form, .png (written only) the editor's screen showing the design.\n"
      "\nOptions, anywhere on the line:\n";
  for (const SettingOption& option : SettingOptions()) {
    help += "  " + Padded(std::string(option.option) + " " + option.value, 18) + option.help + "\n";
  }
  help +=
      "  --repeat          program: one chip after another, until Ctrl+C\n"
      "  --json            info, verify, diff: the outcome as one JSON object\n"
      "  --labels          .png: signal labels instead of pin numbers\n"
      "  --mono            .png: the monochrome colour scheme\n"
      "  -q, --quiet       no progress\n"
      "  -h, --help        this help\n"
      "\nCables:\n";
  for (const CableType& type : CableTypes()) help += "  " + Padded(type.name, 18) + type.description + "\n";
  help +=
      "\nEvery GDS_ variable of the editor works the same; see gdsprog(1).\n"
      "\nExit codes: 0 done; 1 bad usage; 2 a file cannot be read or written, or is not a design;\n"
      "3 no cable; 4 no chip, or a chip of another size than the file; 5 differences found.\n";
  return help;
}

bool TakesValue(std::string_view name, const SettingOption** found) {
  for (const SettingOption& option : SettingOptions()) {
    if (name == option.option) {
      *found = &option;
      return true;
    }
  }
  return false;
}

int BadUsage(Run& run, const std::string& why) { return Fail(run, kExitUsage, why + "; see gdsprog --help"); }

// Fills run.options; 0, or the exit code after saying why (-1: help shown).
int ParseOptions(Run& run, std::span<const std::string> args) {
  Options& options = run.options;
  std::vector<std::string> positional;
  bool only_positional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_positional || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const SettingOption* setting = nullptr;
    if (TakesValue(name, &setting)) {
      // An empty value would read as the variable unset: the default,
      // which is not what was asked for.
      if (equals != std::string::npos && equals + 1 < arg.size()) {
        options.overrides[setting->variable] = arg.substr(equals + 1);
      } else if (equals == std::string::npos && i + 1 < args.size() && !args[i + 1].empty()) {
        options.overrides[setting->variable] = args[++i];
      } else {
        return BadUsage(run, name + " needs a value (" + setting->value + ")");
      }
      continue;
    }
    if (equals != std::string::npos) return BadUsage(run, name + " takes no value");
    if (arg == "-h" || arg == "--help") {
      run.io.out << HelpText() << std::flush;
      return -1;
    }
    bool* flag = arg == "--json"                   ? &options.json
                 : arg == "--repeat"               ? &options.repeat
                 : arg == "--labels"               ? &options.labels
                 : arg == "--mono"                 ? &options.mono
                 : arg == "-q" || arg == "--quiet" ? &options.quiet
                                                   : nullptr;
    if (flag == nullptr) return BadUsage(run, "unknown option " + arg);
    *flag = true;
  }
  if (positional.empty()) return BadUsage(run, "no command given");
  options.command = positional.front();
  options.args.assign(positional.begin() + 1, positional.end());
  return kExitDone;
}

// Options that the command does not take are a mistake, not noise.
int CheckFits(Run& run, const Subcommand& command) {
  const Options& options = run.options;
  if (options.args.size() != command.argument_count) {
    return BadUsage(run, std::string(command.name) + " takes " +
                             (command.argument_count == 0 ? std::string("no arguments") : command.arguments) +
                             ": " + Usage(command));
  }
  if (options.json && !command.takes_json) return BadUsage(run, "--json is for info, verify and diff");
  if (options.repeat && !command.takes_repeat) return BadUsage(run, "--repeat is for program");
  if ((options.labels || options.mono) && !command.takes_picture) {
    return BadUsage(run, "--labels and --mono are for a .png made by read or convert");
  }
  return kExitDone;
}

int ConvertCommand(Run& run) {
  const std::string& in = run.options.args[0];
  const std::string& out = run.options.args[1];
  if (const int bad = CheckOutputName(run, out)) return bad;
  if (const int bad = CheckOutputWritable(run, out)) return bad;
  Design design;
  if (const int failed = ReadDesignInput(run, in, design)) return failed;
  const std::string cable_line = FormatOfName(out) == DesignFormat::Png ? ConfiguredCableLine(run) : "";
  return WriteDesignOutput(run, out, design, cable_line);
}

int DiffCommand(Run& run) {
  const std::string& path_a = run.options.args[0];
  const std::string& path_b = run.options.args[1];
  Design a, b;
  if (const int failed = ReadDesignInput(run, path_a, a)) return failed;
  if (const int failed = ReadDesignInput(run, path_b, b)) return failed;
  const std::vector<DesignDifference> differences = DiffDesigns(a, b);
  const int code = differences.empty() ? kExitDone : kExitDiffers;
  std::ostream& out = run.io.out;
  if (run.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const DesignDifference& d : differences) {
      list.push_back({{"what", d.key},
                      {"a", d.a ? nlohmann::json(*d.a) : nlohmann::json(nullptr)},
                      {"b", d.b ? nlohmann::json(*d.b) : nlohmann::json(nullptr)}});
    }
    out << JsonLine({{"a", path_a}, {"b", path_b}, {"same", differences.empty()}, {"differences", list}}) << "\n";
  } else if (!differences.empty()) {
    out << "--- " << ShownSafely(path_a) << "\n+++ " << ShownSafely(path_b) << "\n";
    for (const DesignDifference& d : differences) {
      if (d.a) out << "-" << *d.a << "\n";
      if (d.b) out << "+" << *d.b << "\n";
    }
  }
  out << std::flush;
  return code;
}

// One line per cable seen: its GDS_CABLE name, the device to give it, and
// what the device says of itself. Looking changes no line of any cable.
int CablesCommand(Run& run) {
  const std::vector<SeenCable> seen = ListCables();
  std::ostream& out = run.io.out;
  if (seen.empty()) {
    out << "No parallel port, FTDI adapter, serial port or GPIO chip seen; the simulated cable is always there"
           " (--cable sim).\n"
        << std::flush;
    return kExitDone;
  }
  size_t device_width = 0;
  for (const SeenCable& cable : seen) device_width = std::max(device_width, cable.device.size());
  for (const SeenCable& cable : seen) {
    out << ShownSafely(Padded(CableTypeOf(cable.kind).name, 8) + Padded(cable.device, device_width + 2) + cable.details)
        << "\n";
  }
  out << std::flush;
  return kExitDone;
}

}  // namespace

int Fail(Run& run, int code, std::string_view text) {
  Warn(run, text);
  return code;
}

void Warn(Run& run, std::string_view text) { run.io.err << "gdsprog: " << ShownSafely(text) << "\n" << std::flush; }

int RunGdsprog(std::span<const std::string> args, CliIo& io) {
  Run run{io, {}, {}};
  if (const int parsed = ParseOptions(run, args)) return parsed < 0 ? kExitDone : parsed;
  const Subcommand* command = nullptr;
  for (const Subcommand& candidate : kSubcommands) {
    if (run.options.command == candidate.name) command = &candidate;
  }
  if (command == nullptr) return BadUsage(run, "unknown command \"" + run.options.command + "\"");
  if (const int bad = CheckFits(run, *command)) return bad;
  if (const Status read = ReadSettings(io.environment, run.options.overrides, run.settings); !read.ok()) {
    return Fail(run, kExitUsage, read.error());
  }
  return command->run(run);
}

}  // namespace gds
