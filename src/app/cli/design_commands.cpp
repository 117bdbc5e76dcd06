// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/design_commands.h"

#include <string>
#include <vector>

#include "app/cli/chip_commands.h"
#include "app/cli/differences.h"
#include "app/cli/json_line.h"
#include "core/design_diff.h"
#include "os/text.h"

namespace gds {

namespace {

nlohmann::json ChangesJson(int16_t device_type, const std::vector<DesignChange>& changes) {
  nlohmann::json list = nlohmann::json::array();
  for (const DesignChange& change : changes) list.push_back(ChangeJson(device_type, change, "a", "b"));
  return list;
}

nlohmann::json LineJson(const std::optional<std::string>& line) {
  return line ? nlohmann::json(*line) : nlohmann::json(nullptr);
}

}  // namespace

int ReadArgument(Run& run, size_t index, FormatHolds use, InputFile& input) {
  Result<DesignPlace> place = InputPlace(run, run.options.args[index]);
  if (!place.ok()) return Fail(run, kExitUsage, place.error());
  Result<FileContents> read = ReadInput(run, *place);
  if (!read.ok()) {
    if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was read.");
    return Fail(run, kExitFile, read.error());
  }
  WarnAbout(run, *place, *read, use);
  input = {std::move(*place), std::move(*read)};
  return kExitDone;
}

int PrintJson(Run& run, nlohmann::json object, int code) {
  object["exit_code"] = code;
  run.io.out << JsonLine(std::move(object)) << "\n" << std::flush;
  return code;
}

int ConvertCommand(Run& run) {
  Result<DesignPlace> out = OutputPlace(run, run.options.args[1]);
  if (!out.ok()) return Fail(run, kExitUsage, out.error());
  if (const Status writable = CheckOutputWritable(*out); !writable.ok()) return Fail(run, kExitFile, writable.error());
  // An image goes to an image as it is; any other output takes the design.
  const FormatHolds use = out->format->holds == FormatHolds::Image ? FormatHolds::Image : FormatHolds::Design;
  InputFile in;
  if (const int failed = ReadArgument(run, 0, use, in)) return failed;
  const std::string cable_line = out->format->holds == FormatHolds::Picture ? ConfiguredCableLine(run) : "";
  if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was written.");
  if (const Status written = WriteOutput(run, *out, in.contents, cable_line); !written.ok()) {
    return Fail(run, kExitFile, written.error());
  }
  return kExitDone;
}

// What the two files would program, compared as the chip would hold it
// (or as the files store it, with --bytes): a .jed by its fuses, a design
// by the image it makes.
int DiffCommand(Run& run) {
  const std::string& path_a = run.options.args[0];
  const std::string& path_b = run.options.args[1];
  if (path_a == "-" && path_b == "-") return Fail(run, kExitUsage, "diff reads standard input for one design only");
  InputFile a, b;
  if (const int failed = ReadArgument(run, 0, FormatHolds::Image, a)) return failed;
  if (const int failed = ReadArgument(run, 1, FormatHolds::Image, b)) return failed;
  const Compared compared = run.options.bytes ? Compared::AsStored : Compared::AsProgrammed;
  const FuseImage image_a = a.contents.ChipImage(), image_b = b.contents.ChipImage();
  const int16_t type = a.contents.design.DeviceType;
  const std::string in_a = "in " + ShownSafely(path_a), in_b = "in " + ShownSafely(path_b);
  std::ostream& out = run.io.out;
  if (run.options.cells) {
    const std::vector<DesignChange> cells = DifferingCells(image_a, image_b, compared);
    const int code = cells.empty() ? kExitDone : kExitDiffers;
    if (run.options.json) {
      nlohmann::json list = nlohmann::json::array();
      for (const DesignChange& c : cells) list.push_back({{"row", c.row}, {"cell", c.cell}, {"a", c.a}, {"b", c.b}});
      return PrintJson(run, {{"a", path_a}, {"b", path_b}, {"same", cells.empty()}, {"cells", list}}, code);
    }
    for (const DesignChange& c : cells) {
      out << "row " << c.row << ", cell " << c.cell << ": " << c.a << " " << in_a << ", " << c.b << " " << in_b << "\n";
    }
    out << std::flush;
    return code;
  }
  const DesignDiff diff = CompareImages(type, image_a, b.contents.design.DeviceType, image_b, compared);
  const std::vector<DesignDifference> lines = TextDifferences(diff.changes);
  const int code = diff.Same() ? kExitDone : kExitDiffers;
  if (run.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const DesignDifference& d : lines) list.push_back({{"what", d.key}, {"a", LineJson(d.a)}, {"b", LineJson(d.b)}});
    return PrintJson(run,
                     {{"a", path_a},
                      {"b", path_b},
                      {"same", diff.Same()},
                      {"differences", list},
                      {"changes", ChangesJson(type, diff.changes)},
                      {"stored_only", ChangesJson(type, diff.stored_only)}},
                     code);
  }
  if (!diff.Same()) out << "--- " << ShownSafely(path_a) << "\n+++ " << ShownSafely(path_b) << "\n";
  for (const DesignDifference& d : lines) {
    if (d.a) out << "-" << *d.a << "\n";
    if (d.b) out << "+" << *d.b << "\n";
  }
  // The cells no line of a design shows, as verify names them.
  for (const DesignChange& change : diff.changes) {
    if (change.kind == ChangeKind::Cell) out << ChangeLine(type, change, in_a, in_b) << "\n";
  }
  for (const DesignChange& change : diff.stored_only) {
    out << kStoredOnlyText << ChangeLine(type, change, in_a, in_b) << "\n";
  }
  out << std::flush;
  return code;
}

}  // namespace gds
