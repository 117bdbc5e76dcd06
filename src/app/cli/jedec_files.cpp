// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/jedec_files.h"

#if __has_include("core/jedec.h")
#include "core/jedec.h"
#define GDS_HAVE_JEDEC 1
#endif
#include "core/fusemap.h"

namespace gds {

#if defined(GDS_HAVE_JEDEC)

Status DecodeJedecInput(Run& run, const std::string& shown, std::string_view text, Design& design) {
  const int16_t forced = run.options.device.empty() ? int16_t{0} : static_cast<int16_t>(std::stoi(run.options.device));
  std::string ignored;
  auto decoded = DecodeJedec(text, forced, &ignored);
  if (!decoded.ok()) return Status::Failed(shown + ": " + decoded.status().error);
  if (!ignored.empty()) Warn(run, shown + ": " + ignored);
  ClearDesign(design, {});
  design.DeviceType = decoded.value().device_type;
  FuseCodec codec;
  codec.FuseMap = decoded.value().image;
  UnpackFuseMap(design, codec);
  return Status{};
}

std::string EncodeJedecOutput(Run& run, const std::string& shown, const Design& design) {
  FuseCodec codec;
  BuildFuseMap(design, codec);
  JedecWriteInfo info;
  std::string text = EncodeJedec(design.DeviceType, codec.FuseMap, &info);
  if (info.cells_written_as_one > 0) {
    Warn(run, shown + ": " + std::to_string(info.cells_written_as_one) +
                  (info.cells_written_as_one == 1 ? " cell" : " cells") +
                  " other than 0 and 1 written as 1, as a JEDEC fuse is 0 or 1");
  }
  return text;
}

#else

// Until the JEDEC reader and writer are in the core layer.
Status DecodeJedecInput(Run&, const std::string& shown, std::string_view, Design&) {
  return Status::Failed(shown + ": JEDEC files cannot be read by this build");
}

std::string EncodeJedecOutput(Run&, const std::string&, const Design&) { return {}; }

#endif

}  // namespace gds
