#include "app/commands/file_commands.h"

#include <algorithm>
#include <string>

#include "app/commands/loaded_screen.h"
#include "app/design_io.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "os/text.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace gds {
namespace {

constexpr std::string_view kNamePrompt = "Filename (no .EXT) : ";
constexpr uint8_t kMaxNameLength = 25;

// Esc or an empty line does not cancel: the name is then ".GDS" alone.
// The name is as typed and shown, one byte per character.
std::string AskFileName(AppContext& ctx) { return DesignFileName(ReadLine(ctx.view, kNamePrompt, kMaxNameLength)); }

// A name the file system gets is UTF-8, whatever the screen shows: a typed
// letter of 160..255 is one byte on the screen and two in the name.
std::string PathOf(const std::string& shown_name) { return Latin1ToUtf8(shown_name); }

// A path from the file system, the command line or the desktop, on the
// screen: characters beyond the font's as "?".
std::string Shown(const std::string& path) { return Utf8ToLatin1(path); }

// Ends in ".GDS" in any letter case.
bool HasDesignFileExtension(std::string_view name) {
  if (name.size() < kDesignFileExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kDesignFileExtension.size());
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(end.begin(), end.end(), kDesignFileExtension.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

void SaveDesign(AppContext& ctx) { SaveDesign(ctx, WriteCalls{}); }

void SaveDesign(AppContext& ctx, const WriteCalls& calls) {
  const std::string name = AskFileName(ctx);
  const std::string path = PathOf(name);
  if (FileExists(path) && !AskYesNo(ctx.view, "File already exists, overwrite ?")) {
    ClearMessageBar(ctx.view);
    DrawControlPanel(ctx.view);
    return;
  }
  ShowBusy(ctx.view, "Saving " + name);

  // The image is built aside and becomes the run's FuseMap only once it is
  // on disk, so a failed save leaves everything as it was.
  FuseCodec built = ctx.codec;
  BuildFuseMap(ctx.design, built);
  switch (WriteDesignFile(path, ctx.design.DeviceType, built.FuseMap, calls)) {
    case SaveResult::Saved:
      ctx.codec = built;
      ctx.design.Changed = false;
      ctx.design_file = path;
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

void LoadDesign(AppContext& ctx) { LoadDesignFile(ctx, PathOf(AskFileName(ctx))); }

void LoadDesignFile(AppContext& ctx, const std::string& name) {
  // Design files often come from systems that ignore letter case.
  const std::optional<std::string> found = FindFileIgnoringCase(name);
  if (!found) {
    ShowNotice(ctx.view, "File not found.");
    return;
  }
  ShowBusy(ctx.view, "Loading " + Shown(*found));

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
  ctx.design_file = *found;

  ShowLoadedDesign(ctx.view);
}

void OpenDesignArgument(AppContext& ctx, const std::string& argument) {
  // The name a file manager passes has its extension already; one typed
  // without it gets it, as in the prompt.
  LoadDesignFile(ctx, HasDesignFileExtension(argument) ? argument : DesignFileName(argument));
}

void LoadDroppedFile(AppContext& ctx, const std::string& path) {
  if (!HasDesignFileExtension(path)) {
    ShowNotice(ctx.view, "Not a .GDS design file. Cannot load file.");
    return;
  }
  // A drop is easily made by mistake, and it would replace the design.
  if (ctx.design.Changed && !AskYesNo(ctx.view, "Data has been changed. Load file anyway ?")) return;
  LoadDesignFile(ctx, path);
}

}  // namespace gds
