// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/jedec_files.h"

#include "core/fusemap.h"
#include "core/jedec.h"

namespace gds {

// Converts between a Design and JEDEC text in both directions, with the fuse image as the step
// between. Decoding takes the device from --device when given, else passes 0, and reports ignored
// parts as a warning; encoding counts the cells it had to change and warns once for them all.
Status DecodeJedecInput(Run& run, const std::string& shown, std::string_view text, Design& design) {
  const int16_t forced = run.options.device.empty() ? int16_t{0} : static_cast<int16_t>(std::stoi(run.options.device));
  std::string ignored;
  const JedecRead decoded = DecodeJedec(text, forced, &ignored);
  if (!decoded.ok()) return Status::Failed(shown + ": " + decoded.refusal);
  if (!ignored.empty()) Warn(run, shown + ": " + ignored);
  // The design is touched only after the text has decoded, so a refused file leaves the caller's
  // design as it was.
  ClearDesign(design);
  design.DeviceType = decoded.design.device_type;
  UnpackFuseMap(design, decoded.design.image);
  return Status{};
}

std::string EncodeJedecOutput(Run& run, const std::string& shown, const Design& design) {
  JedecWriteInfo info;
  std::string text = EncodeJedec(design.DeviceType, BuildFuseMap(design), &info);
  if (info.cells_written_as_one > 0) {
    Warn(run, shown + ": " + std::to_string(info.cells_written_as_one) +
                  (info.cells_written_as_one == 1 ? " cell" : " cells") +
                  " other than 0 and 1 written as 1, as a JEDEC fuse is 0 or 1");
  }
  return text;
}


}  // namespace gds
