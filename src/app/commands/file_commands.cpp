// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/file_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/commands/loaded_screen.h"
#include "app/design_io.h"
#include "app/formats.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "os/text.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace gds {
namespace {

constexpr std::string_view kNamePrompt = "Filename (no .EXT) : ";
constexpr std::string_view kCannotSaveText = "Invalid filename or path. Cannot save file.";
constexpr std::string_view kFileNotFoundText = "File not found.";
constexpr uint8_t kMaxNameLength = 25;

// A name whose last part is empty ("/", "dir/") names a folder, not a
// file: adding the extension to it would make a hidden file of that name.
bool NamesAFolder(std::string_view typed) { return typed.ends_with('/'); }

// The design file's name as typed and shown, one byte per character; or
// nothing when the user pressed Esc or typed nothing (the command is then
// left, with the buttons back) or named a folder (then `refused` is shown).
std::optional<std::string> AskFileName(AppContext& ctx, std::string_view refused) {
  const std::string typed = ReadLine(ctx.view, kNamePrompt, kMaxNameLength);
  if (!typed.empty() && NamesAFolder(typed)) {
    ShowNotice(ctx.view, refused);
    return std::nullopt;
  }
  if (!typed.empty()) return DesignFileName(typed);
  ClearMessageBar(ctx.view);
  DrawControlPanel(ctx.view);
  return std::nullopt;
}

// How this editor writes a design file: a write in place waits for its
// turn in the platform's waits, so the window stays alive, and keeps its
// backup in the state folder where the file's own folder takes none.
WriteCalls EditorWrites(AppContext& ctx, WriteCalls calls) {
  calls.in_place.state_folder = ctx.state_folder;
  calls.in_place.time = &ctx.platform;
  return calls;
}

// Names the backups that killed writes of the file left, for the user.
void TellInterruptedSaves(AppContext& ctx, const std::vector<LeftBackup>& backups) {
  for (const LeftBackup& backup : backups) {
    ctx.platform.ConsoleWriteLine(InterruptedSaveText(backup), ConsoleStream::Error);
  }
}

// A name the file system gets is UTF-8, whatever the screen shows: a typed
// letter of 160..255 is one byte on the screen and two in the name.
std::string PathOf(const std::string& shown_name) { return Latin1ToUtf8(shown_name); }

// A path from the file system, the command line or the desktop, on the
// screen: characters beyond the font's as "?".
std::string Shown(const std::string& path) { return Utf8ToLatin1(path); }

// The screen keeps the program's own words; the system's reason goes to
// standard error, where the user can see why.
void TellLine(AppContext& ctx, std::string_view command, const std::string& line) {
  ctx.platform.ConsoleWriteLine(std::string(command) + ": " + line, ConsoleStream::Error);
}

void TellReason(AppContext& ctx, std::string_view command, const std::string& path, std::string_view reason) {
  if (reason.empty()) return;
  TellLine(ctx, command, AbsolutePath(path) + ": " + std::string(reason));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Ambiguous name: a.gds, A.GDS.", with as many of the names as fit on
// the message bar and the count of the others.
std::string AmbiguousNotice(const AppContext& ctx, const std::vector<std::string>& matches) {
  const std::string opening = "Ambiguous name: ";
  for (size_t shown = matches.size(); shown > 0; --shown) {
    std::string text = opening;
    for (size_t i = 0; i < shown; ++i) text += (i > 0 ? ", " : "") + Shown(BaseName(matches[i]));
    if (shown < matches.size()) text += " and " + std::to_string(matches.size() - shown) + " more";
    text += '.';
    if (NoticeFits(ctx.view, text)) return text;
  }
  return opening + std::to_string(matches.size()) + " files match.";
}

}  // namespace

void SaveDesign(AppContext& ctx) { SaveDesign(ctx, WriteCalls{}); }

void SaveDesign(AppContext& ctx, const WriteCalls& calls) {
  const std::optional<std::string> asked = AskFileName(ctx, kCannotSaveText);
  if (!asked) return;
  const std::string& name = *asked;
  const std::string path = PathOf(name);
  if (FileExists(path) && !AskYesNo(ctx.view, "File already exists, overwrite ?")) {
    ClearMessageBar(ctx.view);
    DrawControlPanel(ctx.view);
    return;
  }
  ShowBusy(ctx.view, "Saving " + name);

  // The image is built aside and becomes the run's FuseMap only once it is
  // on disk, so a failed save leaves everything as it was.
  const FuseImage built = BuildFuseMap(ctx.design);
  const FileWrite written = WriteDesignFile(path, ctx.design.DeviceType, built, EditorWrites(ctx, calls));
  TellInterruptedSaves(ctx, written.interrupted_backups);
  TellReason(ctx, "save", path, written.reason);
  switch (written.result) {
    case SaveResult::Saved:
      ctx.FuseMap = built;
      ctx.design.Changed = false;
      ctx.design_file = path;
      ShowNotice(ctx.view, "File saved OK.");  // its control panel shows the new status
      break;
    case SaveResult::CannotCreate:
      ShowNotice(ctx.view, kCannotSaveText);
      break;
    case SaveResult::WriteFailed:
      ShowNotice(ctx.view, "Error writing file. File not saved.");
      break;
  }
}

void LoadDesign(AppContext& ctx) {
  const std::optional<std::string> asked = AskFileName(ctx, kFileNotFoundText);
  if (asked) LoadDesignFile(ctx, PathOf(*asked));
}

void LoadDesignFile(AppContext& ctx, const std::string& name) {
  // Design files often come from systems that ignore letter case.
  std::string found = name;
  if (!FileExists(name)) {
    const std::vector<std::string> matches = FilesMatchingIgnoringCase(name);
    if (matches.size() > 1) {
      ShowNotice(ctx.view, AmbiguousNotice(ctx, matches));
      return;
    }
    if (matches.empty()) {
      // A folder or a FIFO of that name is no design file either; say what it is.
      if (const std::optional<std::string> what = NotARegularFile(name)) TellReason(ctx, "load", name, *what);
      ShowNotice(ctx.view, kFileNotFoundText);
      return;
    }
    found = matches.front();
  }
  ShowBusy(ctx.view, "Loading " + Shown(found));

  // The prompt's names end in .GDS; one given or dropped is read in the
  // format its extension names. A write in place under way is waited for
  // in the platform's waits, as a save waits, so the window stays alive.
  const FileFormat* named = FormatOfName(found);
  const FileFormat& format = named != nullptr && named->Readable() ? *named : DesignFileFormat();
  const FileLoad load =
      LoadFile(found, format, ReadOptions{.shown = AbsolutePath(found)}, ReadTurn{.time = &ctx.platform});
  // Looked for once the file was read: no write in place was under way.
  TellInterruptedSaves(ctx, InterruptedSaveBackups(found, ctx.state_folder));
  switch (load.result) {
    case LoadResult::Loaded:
      break;
    case LoadResult::NotFound:  // removed since the lookup
      ShowNotice(ctx.view, kFileNotFoundText);
      return;
    case LoadResult::CannotOpen:
      TellLine(ctx, "load", load.error);
      ShowNotice(ctx.view, "Error opening file.");
      return;
    case LoadResult::Invalid:
      TellLine(ctx, "load", load.error);
      ShowNotice(ctx.view, "Invalid design file. Cannot load file.");
      return;
  }
  // What the file holds that the design does not: fields of no use to the
  // chip, and cells the design cannot hold, which a later save drops.
  for (const FileWarning& warning : load.contents.warnings) {
    TellLine(ctx, "load", AbsolutePath(found) + ": " + warning.text);
  }

  // The image decodes for the size it was saved for.
  ctx.design.DeviceType = load.contents.design.DeviceType;
  ctx.FuseMap = load.contents.image;
  UnpackFuseMap(ctx.design, ctx.FuseMap);
  ctx.design.Changed = false;
  ctx.design_file = found;

  ShowLoadedDesign(ctx.view);
}

void OpenDesignArgument(AppContext& ctx, const std::string& argument) {
  if (NamesAFolder(argument)) {
    ShowNotice(ctx.view, kFileNotFoundText);
    return;
  }
  // The name a file manager passes has its extension already; one typed
  // without it gets the design file's, as in the prompt.
  const FileFormat* format = FormatOfName(argument);
  LoadDesignFile(ctx, format != nullptr && format->Readable() ? argument : DesignFileName(argument));
}

void LoadDroppedFile(AppContext& ctx, const std::string& path) {
  const FileFormat* format = FormatOfName(path);
  if (format == nullptr || !format->Readable()) {
    ShowNotice(ctx.view, "Not a .GDS design file. Cannot load file.");
    return;
  }
  // A drop is easily made by mistake, and it would replace the design.
  if (ctx.design.Changed && !AskYesNo(ctx.view, "Data has been changed. Load file anyway ?")) return;
  LoadDesignFile(ctx, path);
}

}  // namespace gds
