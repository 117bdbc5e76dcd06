// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/design_commands.h"

#include <string>
#include <vector>

#include "app/cli/chip_commands.h"
#include "app/cli/differences.h"
#include "core/device.h"
#include "app/cli/json_line.h"
#include "core/design_diff.h"
#include "os/text.h"

namespace gds {

namespace {

nlohmann::json ChangesJson(int16_t device_type, const std::vector<DesignChange>& changes) {
  // Starting from array() makes an empty list of changes come out as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const DesignChange& change : changes) list.push_back(ChangeJson(device_type, change, "a", "b"));
  return list;
}

nlohmann::json LineJson(const std::optional<std::string>& line) {
  // A side without a line is written as null, so "a" and "b" are both present in each entry. The
  // conditional needs the same type in both branches.
  return line ? nlohmann::json(*line) : nlohmann::json(nullptr);
}

}  // namespace

// Kept apart from ReadPlaced so that diff can resolve both names before it reads either; a bad
// second name then fails before any reading.
int PlaceArgument(Run& run, size_t index, InputFile& input) {
  Result<DesignPlace> place = InputPlace(run, run.options.args[index]);
  if (!place.ok()) return Fail(run, kExitUsage, place.error());
  input.place = std::move(*place);
  return kExitDone;
}

int ReadPlaced(Run& run, FormatHolds use, InputFile& input, bool device_for_it) {
  // A reference, not a copy: the format found while reading standard input has to land in
  // input.place, where the callers look at it afterwards.
  DesignPlace& place = input.place;
  // Before reading where the name tells the format; standard input's
  // content tells it only once read.
  const bool told_by_content = place.format == nullptr;
  if (device_for_it && !told_by_content) {
    if (const int misused = CheckDeviceFor(run, {&place})) return misused;
  }
  Result<FileContents> read = ReadInput(run, place);
  // Bad usage goes before what the reader found wrong.
  if (device_for_it && told_by_content && place.format != nullptr) {
    if (const int misused = CheckDeviceFor(run, {&place})) return misused;
  }
  if (!read.ok()) {
    // A signal can be what made the read fail, so it is looked at first and the command then ends
    // as interrupted.
    if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was read.");
    return Fail(run, kExitFile, read.error());
  }
  // Must come before the move on the next line, which takes the contents out of *read.
  WarnAbout(run, place, *read, use);
  input.contents = std::move(*read);
  return kExitDone;
}

int ReadArgument(Run& run, size_t index, FormatHolds use, InputFile& input) {
  if (const int failed = PlaceArgument(run, index, input)) return failed;
  // With a single input the --device check can be made inside ReadPlaced; diff passes false and
  // checks its two inputs together.
  return ReadPlaced(run, use, input, true);
}

// Once --device is given, the format of each place is dereferenced here, so a caller whose format
// is still null must wait until after the read. The message is worded for one or two inputs.
int CheckDeviceFor(Run& run, std::initializer_list<const DesignPlace*> inputs) {
  if (run.options.device.empty()) return kExitDone;
  std::vector<std::string> others;
  for (const DesignPlace* place : inputs) {
    // The fuse image's format names its chip in a note, which --device
    // stands in for; a design's format names its chip itself.
    if (place->format->holds == FormatHolds::Image) return kExitDone;
    others.push_back(place->shown);
  }
  // Reached only when no input holds a fuse image. One file gives "x is not one", two give
  // "neither x nor y is one".
  const std::string named =
      others.size() == 1 ? others[0] + " is not" : "neither " + others[0] + " nor " + others[1] + " is";
  return Fail(run, kExitUsage, "--device names a JEDEC input's chip, and " + named + " one");
}

int PrintJson(Run& run, nlohmann::json object, int code) {
  // The object is taken by value and completed here, so a warning raised after this call is
  // missing from it. The code in the object and the one returned are the same.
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
  // The output is resolved before the input because its format decides how the input is used, as
  // fuses or as a design.
  Result<DesignPlace> out = OutputPlace(run, run.options.args[1]);
  if (!out.ok()) return Fail(run, kExitUsage, out.error());
  if (const Status fits = JsonFitsOutput(run, *out); !fits.ok()) return Fail(run, kExitUsage, fits.error());
  if (const Status writable = CheckOutputWritable(*out); !writable.ok()) return Fail(run, kExitFile, writable.error());
  // An image goes to an image as it is; any other output takes the design.
  const FormatHolds use = out->format->holds == FormatHolds::Image ? FormatHolds::Image : FormatHolds::Design;
  InputFile in;
  if (const int failed = ReadArgument(run, 0, use, in)) return failed;
  // The last look at a signal before WriteOutput, so the words "nothing was written" hold.
  if (InterruptSignal(run) != 0) return EndInterrupted(run, ": nothing was written.");
  // A picture of a file is the editor's screen with no cable attached:
  // converting opens no cable.
  if (const Status written = WriteOutput(run, *out, in.contents, {}); !written.ok()) {
    return Fail(run, kExitFile, written.error());
  }
  if (run.options.json) {
    return PrintJson(run,
                     {{"input", in.place.path},
                      {"from", in.place.format->name},
                      {"output", out->path},
                      {"to", out->format->name},
                      {"device", DeviceName(static_cast<uint8_t>(in.contents.design.DeviceType))}},
                     kExitDone);
  }
  return kExitDone;
}

// What the two files would program, compared as the chip would hold it
// (or as the files store it, with --bytes): a .jed by its fuses, a design
// by the image it makes.
int DiffCommand(Run& run) {
  const std::string& path_a = run.options.args[0];
  const std::string& path_b = run.options.args[1];
  // Standard input can be read through once, so it cannot stand for both designs.
  if (path_a == "-" && path_b == "-") return Fail(run, kExitUsage, "diff reads standard input for one design only");
  InputFile a, b;
  if (const int failed = PlaceArgument(run, 0, a)) return failed;
  if (const int failed = PlaceArgument(run, 1, b)) return failed;
  // --device is for either input: checked once both formats are known.
  const bool formats_named = a.place.format != nullptr && b.place.format != nullptr;
  // With both formats known, a misused --device fails before either file is read. If a format is
  // still open the check waits for both reads, since one fuse image among the two is enough to
  // accept the flag.
  if (formats_named) {
    if (const int misused = CheckDeviceFor(run, {&a.place, &b.place})) return misused;
  }
  if (const int failed = ReadPlaced(run, FormatHolds::Image, a, false)) return failed;
  if (const int failed = ReadPlaced(run, FormatHolds::Image, b, false)) return failed;
  if (!formats_named) {
    if (const int misused = CheckDeviceFor(run, {&a.place, &b.place})) return misused;
  }
  const Compared compared = run.options.bytes ? Compared::AsStored : Compared::AsProgrammed;
  const FuseImage image_a = a.contents.ChipImage(), image_b = b.contents.ChipImage();
  // The first file's type is the one used to word the changes below; CompareImages gets both
  // types.
  const int16_t type = a.contents.design.DeviceType;
  const std::string in_a = "in " + ShownSafely(path_a), in_b = "in " + ShownSafely(path_b);
  std::ostream& out = run.io.out;
  if (run.options.cells) {
    // With --cells the two device types are not compared, just the cells of the two images.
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
  // These are the differences that lines of a design can show; changes of kind Cell are printed on
  // their own further down. In the JSON object "changes" carries the full list beside them.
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
    // A line found on one side only gives one line of output; a changed line gives "-" and then
    // "+".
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
