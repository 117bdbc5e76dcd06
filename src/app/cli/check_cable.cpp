// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/check_cable.h"

#include <memory>

#include "cable/wiring_check.h"

namespace gds {

int CheckCableCommand(Run& run) {
  CableChoice choice = run.settings.cable;
  choice.trace_path.clear();  // a check, not a session worth a trace
  const std::unique_ptr<Cable> port =
      run.io.make_cable(choice, run.io.time, [&run](std::string_view line) { Warn(run, line); });
  std::ostream& out = run.io.out;
  out << port->Describe() << "\n";
  const WiringReport report = CheckWiring(*port, run.io.time, choice);
  for (const WiringStep& step : report.steps) out << (step.ok() ? "ok     " : "FAULT  ") << step.Line() << "\n";
  out << std::flush;
  switch (report.verdict) {
    case WiringVerdict::Answered: return kExitDone;
    case WiringVerdict::Miswired: return kExitNoCable;
    case WiringVerdict::NoChip: return kExitChip;
  }
  return kExitNoCable;
}

}  // namespace gds
