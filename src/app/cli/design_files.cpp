// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/design_files.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <vector>

#include "app/cli/jedec_files.h"
#include "app/design_io.h"
#include "app/cli/screen_image.h"
#include "app/design_io.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "core/fusemap.h"
#include "os/files.h"

namespace gds {

namespace {

// Far more than any design's text form (about 2 KB): a longer input is no
// design, and is not read into memory whole. A JEDEC file may carry test
// vectors, and has the editor's larger bound.
constexpr size_t kMaxTextBytes = 1 << 20;
// How often a wait for standard input looks for a signal.
constexpr int kInputPollMs = 100;

struct FormatRow {
  DesignFormat format;
  const char* name;       // for --from and --to
  const char* extension;  // lower case
  bool readable;
};
constexpr FormatRow kFormats[] = {
    {.format = DesignFormat::Gds, .name = "gds", .extension = ".gds", .readable = true},
    {.format = DesignFormat::Text, .name = "txt", .extension = ".txt", .readable = true},
    {.format = DesignFormat::Jedec, .name = "jed", .extension = ".jed", .readable = true},
    {.format = DesignFormat::Png, .name = "png", .extension = ".png", .readable = false},
};

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
  }
  return true;
}

std::string FormatNames(bool readable_only) {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormats) {
    if (row.readable || !readable_only) names.emplace_back(row.name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += names[i];
    text += i + 2 < names.size() ? ", " : i + 1 < names.size() ? " or " : "";
  }
  return text;
}

std::string Extensions(bool readable_only) {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormats) {
    if (row.readable || !readable_only) names.emplace_back(row.extension);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += names[i];
    text += i + 2 < names.size() ? ", " : i + 1 < names.size() ? " or " : "";
  }
  return text;
}

const FormatRow* FormatNamed(std::string_view name) {
  for (const FormatRow& row : kFormats) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The format --from or --to gives, else the name's; not ok when neither
// names one. `option` is "--from" or "--to".
Status PlaceOf(const std::string& path, const std::string& forced, const char* option, const char* stream,
               DesignPlace& place) {
  place.path = path;
  place.shown = place.Standard() ? stream : path;
  if (!forced.empty()) {
    const FormatRow* row = FormatNamed(forced);
    if (row == nullptr) return Status::Failed(std::string(option) + " must be " + FormatNames(false) + " (got \"" + forced + "\")");
    place.format = row->format;
    return Status{};
  }
  if (place.Standard()) return Status::Failed(std::string("- (") + stream + ") needs " + option + " FORMAT");
  const std::optional<DesignFormat> format = FormatOfName(path);
  if (!format) return Status::Failed("");  // the caller says which formats it takes
  place.format = *format;
  return Status{};
}

// Standard input, read whole, up to one byte more than `limit`. It waits
// for input in short polls, so that Ctrl+C still ends a wait at a terminal.
Status ReadStandardInput(Run& run, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  if (run.io.input_fd < 0) return Status::Failed("standard input: reading failed");
  std::array<uint8_t, 4096> chunk{};
  for (;;) {
    if (InterruptSignal(run) != 0) return Status::Failed("standard input: interrupted");
    pollfd input{run.io.input_fd, POLLIN, 0};
    const int ready = poll(&input, 1, kInputPollMs);
    if (ready < 0 && errno != EINTR) return Status::Failed("standard input: reading failed");
    if (ready <= 0) continue;
    const ssize_t got = read(run.io.input_fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Status::Failed("standard input: reading failed");
    }
    if (got == 0) return Status{};
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    if (bytes.size() > limit) return Status{};
  }
}

Status ReadPrefix(Run& run, const std::string& path, std::span<uint8_t> buffer, size_t& got) {
  std::string reason;
  const ReadResult read = ReadFilePrefix(path, buffer, got, &reason, ReadTurn{.time = &run.io.time});
  // Looked for once the file was read: no write in place was under way.
  for (const LeftBackup& backup : InterruptedSaveBackups(path, run.settings.state_folder)) {
    Warn(run, InterruptedSaveText(backup));
  }
  switch (read) {
    case ReadResult::Read:
      return Status{};
    case ReadResult::NotFound:
      // A folder, a FIFO or a device is there, but no file: say which.
      return Status::Failed(path + ": " + NotARegularFile(path).value_or("no such file"));
    case ReadResult::CannotOpen:
      return Status::Failed(path + ": cannot be opened for reading");
    case ReadResult::InUse:
      return Status::Failed(path + ": " + reason);
    case ReadResult::ReadFailed:
      break;
  }
  return Status::Failed(path + ": reading failed");
}

// The one warning for a design file the design cannot hold byte for byte.
void WarnUnheld(Run& run, const std::string& shown, const UnheldBytes& unheld) {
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
  Warn(run, "warning: " + shown + " has " + what + "; taken as the editor loads it");
}

Status DecodeGds(Run& run, const std::string& shown, std::span<const uint8_t> read, Design& design) {
  if (DecodeDesign(read, design) != LoadResult::Loaded) {
    return Status::Failed(shown + ": not a design file (" + std::to_string(read.size()) +
                          " bytes; a design file has " + std::to_string(kDesignFileSize) + ")");
  }
  const UnheldBytes unheld = FindUnheldBytes(read, design);
  if (unheld.Any()) WarnUnheld(run, shown, unheld);
  return Status{};
}

Status DecodeText(const std::string& shown, std::string_view text, Design& design) {
  if (const std::optional<DesignTextError> error = ParseDesignText(text, design)) {
    const std::string where = error->line > 0 ? ":" + std::to_string(error->line) : "";
    return Status::Failed(shown + where + ": " + error->message);
  }
  return Status{};
}

size_t MostBytes(DesignFormat format) {
  switch (format) {
    case DesignFormat::Gds:
      return kDesignFileSize;  // and one more, to tell what follows
    case DesignFormat::Jedec:
      return kMaxJedecFileBytes;
    case DesignFormat::Text:
    case DesignFormat::Png:
      break;
  }
  return kMaxTextBytes;
}

Status DecodeAny(Run& run, const DesignPlace& place, std::span<const uint8_t> bytes, Design& design) {
  if (bytes.size() > MostBytes(place.format) && place.format != DesignFormat::Gds) {
    return Status::Failed(place.shown + ": too long for a design");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (place.format) {
    case DesignFormat::Gds:
      // One byte more than a design file tells whether anything follows it.
      return DecodeGds(run, place.shown, bytes.first(std::min<size_t>(bytes.size(), kDesignFileSize + 1)), design);
    case DesignFormat::Text:
      return DecodeText(place.shown, text, design);
    case DesignFormat::Jedec:
      return DecodeJedecInput(run, place.shown, text, design);
    case DesignFormat::Png:
      break;
  }
  return Status::Failed(place.shown + ": a .png picture is written, never read");
}

}  // namespace

std::optional<DesignFormat> FormatOfName(std::string_view path) {
  for (const FormatRow& row : kFormats) {
    if (EndsWithIgnoringCase(path, row.extension)) return row.format;
  }
  return std::nullopt;
}

Status InputPlace(const Run& run, const std::string& path, DesignPlace& place) {
  const Status status = PlaceOf(path, run.options.from, "--from", "standard input", place);
  if (!status.ok() && status.error().empty()) {
    return Status::Failed(path + ": unknown format: a design is read from a " + Extensions(true) + " file");
  }
  if (status.ok() && place.format == DesignFormat::Png) {
    return Status::Failed(place.shown + ": a .png picture is written, never read");
  }
  return status;
}

Status OutputPlace(const Run& run, const std::string& path, DesignPlace& place) {
  const Status status = PlaceOf(path, run.options.to, "--to", "standard output", place);
  if (!status.ok() && status.error().empty()) {
    return Status::Failed(path + ": unknown format: the name must end in " + Extensions(false));
  }
  if (status.ok() && (run.options.labels || run.options.mono) && place.format != DesignFormat::Png) {
    return Status::Failed("--labels and --mono are for a .png output, not " + path);
  }
  return status;
}

Status CheckOutputWritable(const DesignPlace& place) {
  if (place.Standard()) return Status{};
  if (const std::optional<std::string> why = CannotBeWritten(place.path)) {
    return Status::Failed(place.path + ": cannot be created: " + *why);
  }
  return Status{};
}

Status ReadDesignInput(Run& run, const DesignPlace& place, Design& design) {
  ClearDesign(design);
  std::vector<uint8_t> bytes;
  if (place.Standard()) {
    if (Status read = ReadStandardInput(run, bytes, MostBytes(place.format)); !read.ok()) return read;
  } else {
    bytes.resize(MostBytes(place.format) + 1);
    size_t got = 0;
    if (Status read = ReadPrefix(run, place.path, bytes, got); !read.ok()) return read;
    bytes.resize(got);
  }
  return DecodeAny(run, place, bytes, design);
}

Status WriteDesignOutput(Run& run, const DesignPlace& place, const Design& design, const std::string& cable_line) {
  std::vector<uint8_t> bytes;
  switch (place.format) {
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
    case DesignFormat::Jedec: {
      const std::string text = EncodeJedecOutput(run, place.shown, design);
      bytes.assign(text.begin(), text.end());
      break;
    }
    case DesignFormat::Png:
      if (!DrawEditorScreen(design, ScreenPicture{run.options.labels, run.options.mono, cable_line}, bytes)) {
        return Status::Failed(place.shown + ": the picture could not be made");
      }
      break;
  }
  if (place.Standard()) {
    // A failed write is told once, when the program ends (main.cpp).
    run.io.out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    run.io.out.flush();
    return Status{};
  }
  WriteCalls calls;
  calls.in_place.state_folder = run.settings.state_folder;
  calls.in_place.time = &run.io.time;
  const FileWrite written = WriteFileAtomically(place.path, bytes, calls);
  for (const LeftBackup& backup : written.interrupted_backups) Warn(run, InterruptedSaveText(backup));
  switch (written.result) {
    case SaveResult::Saved:
      return Status{};
    case SaveResult::CannotCreate:
      return Status::Failed(place.path + ": cannot be created: " + written.reason);
    case SaveResult::WriteFailed:
      break;
  }
  // Where the old contents could not be put back, the reason names the
  // backup that holds them.
  return Status::Failed(place.path + ": writing failed: " + written.reason +
                        (written.kept_backup.empty() ? "; nothing was written" : ""));
}

}  // namespace gds
