// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/check_cable.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/cli/chip_session.h"
#include "cable/wiring_check.h"

namespace gds {

namespace {

// The status column is as wide as its longest word, and a space more.
constexpr size_t kStatusWidth = 13;

// Only an answering chip counts as done. Wrong wiring and a cable that did not open share one exit
// code, reached by leaving the switch.
int ExitCodeOf(WiringVerdict verdict) {
  switch (verdict) {
    case WiringVerdict::Answered: return kExitDone;
    case WiringVerdict::NoChip: return kExitChip;
    case WiringVerdict::Miswired:
    case WiringVerdict::NotOpened: break;
  }
  return kExitNoCable;
}

}  // namespace

int CheckCableCommand(Run& run) {
  CableChoice choice = run.settings.cable;
  // A copy, so clearing the trace path leaves the run's own settings as they were.
  choice.trace_path.clear();  // a check, not a session worth a trace
  // The warning callback holds a reference to run, which outlives this local cable.
  const std::unique_ptr<Cable> cable =
      run.io.make_cable(choice, run.io.time, [&run](std::string_view line) { Warn(run, line); });
  // Shown and flushed before the check starts, so the cable's line is out while the steps run;
  // JSON output carries it as a field instead.
  const std::string cable_line = cable->Describe();
  if (!run.options.json) run.io.out << cable_line << "\n" << std::flush;
  const WiringReport report = CheckWiring(*cable, run.io.time, choice);
  const int code = ExitCodeOf(report.verdict);
  if (run.options.json) {
    nlohmann::json steps = nlohmann::json::array();
    for (const WiringStep& step : report.steps) {
      steps.push_back({{"step", step.what},
                       {"status", StepStatusName(step.status)},
                       {"found", step.found},
                       {"fix", step.fix}});
    }
    // A missing ID byte becomes null, while a byte of 0 that was read stays 0.
    return PrintJson(run,
                     {{"cable", cable_line},
                      {"cable_name", CableNameMade(choice, *cable)},
                      {"opened", cable->Opened()},
                      {"steps", steps},
                      {"chip", ChipJson(report.id_byte)},
                      {"id_byte", report.id_byte ? nlohmann::json(*report.id_byte) : nlohmann::json(nullptr)}},
                     code);
  }
  std::ostream& out = run.io.out;
  for (const WiringStep& step : report.steps) {
    std::string status = StepStatusName(step.status);
    // Pads to 13 characters: a 4-letter status gets 9 spaces. A status longer than 13 would be
    // cut.
    status.resize(kStatusWidth, ' ');
    out << status << step.Line() << "\n";
  }
  out << std::flush;
  return code;
}

}  // namespace gds
