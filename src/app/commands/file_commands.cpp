#include "app/commands/file_commands.h"

#include <string>

#include "app/commands/loaded_screen.h"
#include "app/design_io.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace gds {
namespace {

constexpr std::string_view kNamePrompt = "Filename (no .EXT) : ";
constexpr uint8_t kMaxNameLength = 25;

// Esc or an empty line does not cancel: the name is then ".GDS" alone.
std::string AskFileName(AppContext& ctx) { return DesignFileName(ReadLine(ctx.view, kNamePrompt, kMaxNameLength)); }

}  // namespace

void SaveDesign(AppContext& ctx) { SaveDesign(ctx, WriteCalls{}); }

void SaveDesign(AppContext& ctx, const WriteCalls& calls) {
  const std::string name = AskFileName(ctx);
  if (FileExists(name) && !AskYesNo(ctx.view, "File already exists, overwrite ?")) {
    ClearMessageBar(ctx.view);
    DrawControlPanel(ctx.view);
    return;
  }
  ShowBusy(ctx.view, "Saving " + name);

  // The image is built aside and becomes the run's FuseMap only once it is
  // on disk, so a failed save leaves everything as it was.
  FuseCodec built = ctx.codec;
  BuildFuseMap(ctx.design, built);
  switch (WriteDesignFile(name, ctx.design.DeviceType, built.FuseMap, calls)) {
    case SaveResult::Saved:
      ctx.codec = built;
      ctx.design.Changed = false;
      ShowNotice(ctx.view, "File saved OK.");  // its control panel shows the new status
      break;
    case SaveResult::CannotCreate:
      ShowNotice(ctx.view, "Invalid filename or path. Cannot save file.");
      break;
    case SaveResult::WriteFailed:
      ShowNotice(ctx.view, "Error writing file. File not saved.");
      break;
  }
}

void LoadDesign(AppContext& ctx) {
  const std::string name = AskFileName(ctx);
  // Design files often come from systems that ignore letter case.
  const std::optional<std::string> found = FindFileIgnoringCase(name);
  if (!found) {
    ShowNotice(ctx.view, "File not found.");
    return;
  }
  ShowBusy(ctx.view, "Loading " + *found);

  int16_t device_type = ctx.design.DeviceType;
  FuseImage image = ctx.codec.FuseMap;
  switch (ReadDesignFile(*found, device_type, image)) {
    case LoadResult::Loaded:
      break;
    case LoadResult::NotFound:  // removed since the lookup
      ShowNotice(ctx.view, "File not found.");
      return;
    case LoadResult::CannotOpen:
      ShowNotice(ctx.view, "Error opening file.");
      return;
    case LoadResult::Invalid:
      ShowNotice(ctx.view, "Invalid design file. Cannot load file.");
      return;
  }

  // The image decodes for the size it was saved for.
  ctx.design.DeviceType = device_type;
  ctx.codec.FuseMap = image;
  UnpackFuseMap(ctx.design, ctx.codec);
  ctx.design.Changed = false;

  ShowLoadedDesign(ctx.view);
}

}  // namespace gds
