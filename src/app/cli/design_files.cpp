#include "app/cli/design_files.h"

#include <array>
#include <cctype>
#include <vector>

#include "app/cli/screen_image.h"
#include "app/design_io.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "core/fusemap.h"
#include "os/files.h"

namespace gds {

namespace {

// Far more than any design's text form (about 2 KB): a longer file is no
// design, and is not read into memory whole.
constexpr size_t kMaxTextBytes = 1 << 20;

struct Extension {
  const char* suffix;
  DesignFormat format;
};
constexpr Extension kExtensions[] = {
    {".gds", DesignFormat::Gds}, {".txt", DesignFormat::Text}, {".png", DesignFormat::Png}};

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
  }
  return true;
}

// Reads the start of a file; 0 or kExitFile after saying why.
int ReadPrefix(Run& run, const std::string& path, std::span<uint8_t> buffer, size_t& got) {
  if (const std::optional<std::string> backup = InterruptedSaveBackup(path, run.settings.state_folder)) {
    Warn(run, InterruptedSaveText(*backup));
  }
  switch (ReadFilePrefix(path, buffer, got)) {
    case ReadResult::Read:
      return kExitDone;
    case ReadResult::NotFound:
      // A folder, a FIFO or a device is there, but no file: say which.
      return Fail(run, kExitFile, path + ": " + NotARegularFile(path).value_or("no such file"));
    case ReadResult::CannotOpen:
      return Fail(run, kExitFile, path + ": cannot be opened for reading");
    case ReadResult::ReadFailed:
      break;
  }
  return Fail(run, kExitFile, path + ": reading failed");
}

// The one warning for a design file the design cannot hold byte for byte.
void WarnUnheld(Run& run, const std::string& path, const UnheldBytes& unheld) {
  std::string what;
  if (unheld.count > 0) {
    const int offset = unheld.first_offset;
    std::string where = offset < 2 ? "type byte " + std::to_string(offset)
                                   : "row " + std::to_string((offset - 2) / kFuseCells) + ", cell " +
                                         std::to_string((offset - 2) % kFuseCells);
    what = std::to_string(unheld.count) + (unheld.count == 1 ? " byte" : " bytes") +
           " that the design cannot hold (the first at offset " + std::to_string(offset) + ": " + where + ")";
  }
  if (unheld.beyond > 0) {
    if (!what.empty()) what += " and ";
    what += "bytes after the first " + std::to_string(kDesignFileSize);
  }
  Warn(run, "warning: " + path + " has " + what + "; taken as the editor loads it");
}

int ReadGds(Run& run, const std::string& path, Design& design) {
  // One byte more than a design file tells whether anything follows it.
  std::array<uint8_t, kDesignFileSize + 1> bytes{};
  size_t got = 0;
  if (const int failed = ReadPrefix(run, path, bytes, got)) return failed;
  const std::span<const uint8_t> read(bytes.data(), got);
  if (DecodeDesign(read, design) != LoadResult::Loaded) {
    return Fail(run, kExitFile,
                path + ": not a design file (" + std::to_string(got) + " bytes; a design file has " +
                    std::to_string(kDesignFileSize) + ")");
  }
  const UnheldBytes unheld = FindUnheldBytes(read, design);
  if (unheld.Any()) WarnUnheld(run, path, unheld);
  return kExitDone;
}

int ReadText(Run& run, const std::string& path, Design& design) {
  std::vector<uint8_t> bytes(kMaxTextBytes + 1);
  size_t got = 0;
  if (const int failed = ReadPrefix(run, path, bytes, got)) return failed;
  if (got > kMaxTextBytes) return Fail(run, kExitFile, path + ": too long for a design's text form");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), got);
  if (const std::optional<DesignTextError> error = ParseDesignText(text, design)) {
    const std::string where = error->line > 0 ? ":" + std::to_string(error->line) : "";
    return Fail(run, kExitFile, path + where + ": " + error->message);
  }
  return kExitDone;
}

int CheckInputName(Run& run, const std::string& path) {
  const std::optional<DesignFormat> format = FormatOfName(path);
  if (!format) return Fail(run, kExitUsage, path + ": unknown format: a design is read from a .gds or .txt file");
  if (*format == DesignFormat::Png) return Fail(run, kExitUsage, path + ": a .png picture is written, never read");
  return kExitDone;
}

}  // namespace

std::optional<DesignFormat> FormatOfName(std::string_view path) {
  for (const Extension& extension : kExtensions) {
    if (EndsWithIgnoringCase(path, extension.suffix)) return extension.format;
  }
  return std::nullopt;
}

int CheckOutputName(Run& run, const std::string& path) {
  const std::optional<DesignFormat> format = FormatOfName(path);
  if (!format) return Fail(run, kExitUsage, path + ": unknown format: the name must end in .gds, .txt or .png");
  if ((run.options.labels || run.options.mono) && *format != DesignFormat::Png) {
    return Fail(run, kExitUsage, "--labels and --mono are for a .png output, not " + path);
  }
  return kExitDone;
}

int CheckOutputWritable(Run& run, const std::string& path) {
  if (const std::optional<std::string> why = CannotBeWritten(path)) {
    return Fail(run, kExitFile, path + ": cannot be created: " + *why);
  }
  return kExitDone;
}

int ReadDesignInput(Run& run, const std::string& path, Design& design) {
  if (const int bad = CheckInputName(run, path)) return bad;
  ClearDesign(design, {});
  return FormatOfName(path) == DesignFormat::Text ? ReadText(run, path, design) : ReadGds(run, path, design);
}

int WriteDesignOutput(Run& run, const std::string& path, const Design& design, const std::string& cable_line) {
  std::vector<uint8_t> bytes;
  switch (*FormatOfName(path)) {
    case DesignFormat::Gds: {
      const DesignFileBytes file = EncodeDesign(design);
      bytes.assign(file.begin(), file.end());
      break;
    }
    case DesignFormat::Text: {
      const std::string text = FormatDesignText(design);
      bytes.assign(text.begin(), text.end());
      break;
    }
    case DesignFormat::Png:
      if (!DrawEditorScreen(design, ScreenPicture{run.options.labels, run.options.mono, cable_line}, bytes)) {
        return Fail(run, kExitFile, path + ": the picture could not be made");
      }
      break;
  }
  WriteCalls calls;
  calls.in_place.state_folder = run.settings.state_folder;
  calls.in_place.time = &run.io.time;
  const FileWrite written = WriteFileAtomically(path, bytes, calls);
  if (!written.interrupted_backup.empty()) Warn(run, InterruptedSaveText(written.interrupted_backup));
  switch (written.result) {
    case SaveResult::Saved:
      return kExitDone;
    case SaveResult::CannotCreate:
      return Fail(run, kExitFile, path + ": cannot be created: " + written.reason);
    case SaveResult::WriteFailed:
      break;
  }
  return Fail(run, kExitFile, path + ": writing failed: " + written.reason + "; nothing was written");
}

}  // namespace gds
