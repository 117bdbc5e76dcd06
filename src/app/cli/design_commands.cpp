// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/design_commands.h"

#include <string>
#include <vector>

#include "app/cli/chip_commands.h"
#include "app/cli/design_files.h"
#include "app/cli/differences.h"
#include "core/design_text.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "app/cli/json_line.h"
#include "os/text.h"

namespace gds {

int ReadDesignArgument(Run& run, size_t index, Design& design) {
  DesignPlace place;
  if (const Status named = InputPlace(run, run.options.args[index], place); !named.ok()) {
    return Fail(run, kExitUsage, named.error());
  }
  if (const Status read = ReadDesignInput(run, place, design); !read.ok()) {
    if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was read.");
    return Fail(run, kExitFile, read.error());
  }
  return kExitDone;
}

int PrintJson(Run& run, nlohmann::json object, int code) {
  object["exit_code"] = code;
  object["warnings"] = run.warnings;
  run.io.out << JsonLine(std::move(object)) << "\n" << std::flush;
  run.json_printed = true;
  return code;
}

Status JsonFitsOutput(const Run& run, const DesignPlace& out) {
  if (!run.options.json || !out.Standard()) return Status{};
  return Status::Failed("--json and - as the output both need standard output");
}

int ConvertCommand(Run& run) {
  DesignPlace out;
  if (const Status named = OutputPlace(run, run.options.args[1], out); !named.ok()) {
    return Fail(run, kExitUsage, named.error());
  }
  if (const Status fits = JsonFitsOutput(run, out); !fits.ok()) return Fail(run, kExitUsage, fits.error());
  if (const Status writable = CheckOutputWritable(out); !writable.ok()) return Fail(run, kExitFile, writable.error());
  Design design;
  if (const int failed = ReadDesignArgument(run, 0, design)) return failed;
  if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was written.");
  // A picture of a file is the editor's screen with no cable attached:
  // converting opens no cable.
  if (const Status written = WriteDesignOutput(run, out, design, {}); !written.ok()) {
    return Fail(run, kExitFile, written.error());
  }
  if (run.options.json) {
    DesignPlace in;
    static_cast<void>(InputPlace(run, run.options.args[0], in));  // read above: it names a format
    return PrintJson(run,
                     {{"input", in.path},
                      {"from", FormatName(in.format)},
                      {"output", out.path},
                      {"to", FormatName(out.format)},
                      {"device", DeviceName(static_cast<uint8_t>(design.DeviceType))}},
                     kExitDone);
  }
  return kExitDone;
}

int DiffCommand(Run& run) {
  const std::string& path_a = run.options.args[0];
  const std::string& path_b = run.options.args[1];
  if (path_a == "-" && path_b == "-") return Fail(run, kExitUsage, "diff reads standard input for one design only");
  Design a, b;
  if (const int failed = ReadDesignArgument(run, 0, a)) return failed;
  if (const int failed = ReadDesignArgument(run, 1, b)) return failed;
  const std::vector<DesignDifference> differences = DiffDesigns(a, b);
  const int code = differences.empty() ? kExitDone : kExitDiffers;
  std::ostream& out = run.io.out;
  if (run.options.cells) {
    // The plain list: the two images cell by cell, as the chip would hold them.
    const FuseImage image_a = BuildFuseMap(a);
    const FuseImage image_b = BuildFuseMap(b);
    nlohmann::json cells = nlohmann::json::array();
    std::string lines;
    for (int row = 0; row < kFuseRows; ++row) {
      for (int cell = 0; cell < kFuseCells; ++cell) {
        const int value_a = image_a[row][cell], value_b = image_b[row][cell];
        if (value_a == value_b) continue;
        cells.push_back({{"row", row}, {"cell", cell}, {"a", value_a}, {"b", value_b}});
        lines += "row " + std::to_string(row) + ", cell " + std::to_string(cell) + ": " + std::to_string(value_a) +
                 " in " + ShownSafely(path_a) + ", " + std::to_string(value_b) + " in " + ShownSafely(path_b) + "\n";
      }
    }
    const int cells_code = cells.empty() ? kExitDone : kExitDiffers;
    if (run.options.json) {
      return PrintJson(run, {{"a", path_a}, {"b", path_b}, {"same", cells.empty()}, {"cells", cells}}, cells_code);
    }
    out << lines << std::flush;
    return cells_code;
  }
  if (run.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const DesignDifference& d : differences) {
      list.push_back({{"what", d.key},
                      {"a", d.a ? nlohmann::json(*d.a) : nlohmann::json(nullptr)},
                      {"b", d.b ? nlohmann::json(*d.b) : nlohmann::json(nullptr)}});
    }
    nlohmann::json changes = nlohmann::json::array();
    for (const DesignChange& change : CompareDesigns(a, b)) changes.push_back(ChangeJson(a.DeviceType, change, "a", "b"));
    return PrintJson(run,
                     {{"a", path_a}, {"b", path_b}, {"same", differences.empty()}, {"differences", list},
                      {"changes", changes}},
                     code);
  }
  if (!differences.empty()) {
    out << "--- " << ShownSafely(path_a) << "\n+++ " << ShownSafely(path_b) << "\n";
    for (const DesignDifference& d : differences) {
      if (d.a) out << "-" << *d.a << "\n";
      if (d.b) out << "+" << *d.b << "\n";
    }
  }
  out << std::flush;
  return code;
}

}  // namespace gds
