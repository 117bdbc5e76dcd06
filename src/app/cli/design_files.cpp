// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/design_files.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "app/cli/screen_image.h"
#include "app/design_io.h"
#include "os/files.h"

namespace gds {

namespace {

// How often a wait for standard input looks for a signal.
constexpr int kInputPollMs = 100;

// The first extension of the first format that holds a picture, for use in messages; empty when no
// format does. Such a format must list at least one extension, since front() is taken unchecked.
std::string PictureExtension() {
  for (const FileFormat& format : FileFormats()) {
    if (format.holds == FormatHolds::Picture) return std::string(format.extensions.front());
  }
  return {};
}

// The place of `path` in the format `forced` (a --from or --to value) names,
// else its name's; `option` is "--from" or "--to". Not ok when neither
// names one, with `unknown` saying which formats the command takes.
Result<DesignPlace> PlaceOf(const std::string& path, const std::string& forced, const char* option,
                            const char* stream, const std::string& unknown) {
  DesignPlace place;
  place.path = path;
  // Standard() looks at path, so path has to be set before this line.
  place.shown = place.Standard() ? stream : path;
  // A forced format wins over the extension, and it is the only way past this point for "-", which
  // has no extension to go by.
  if (!forced.empty()) {
    place.format = FormatNamed(forced);
    if (place.format == nullptr) {
      return Result<DesignPlace>::Failed(std::string(option) + " must be " + FormatNames(false) + " (got \"" + forced +
                                         "\")");
    }
    return place;
  }
  if (place.Standard()) return Result<DesignPlace>::Failed(std::string("- (") + stream + ") needs " + option + " FORMAT");
  place.format = FormatOfName(path);
  if (place.format == nullptr) return Result<DesignPlace>::Failed(path + ": unknown format: " + unknown);
  return place;
}

// Standard input, read whole, up to one byte more than `limit`. It waits
// for input in short polls, so that Ctrl+C still ends a wait at a terminal.
Status ReadStandardInput(Run& run, std::vector<uint8_t>& bytes, size_t limit) {
  // Success means either the end of input was reached or more than `limit` bytes came; the caller
  // tells the two apart by the size. Empty input is a success with no bytes.
  bytes.clear();
  // poll() ignores a negative descriptor and would only time out, so without this check the loop
  // would run until a signal came.
  if (run.io.input_fd < 0) return Status::Failed("standard input: reading failed");
  std::array<uint8_t, 4096> chunk{};
  for (;;) {
    // Looked at on every pass, before anything that waits, so a signal is noticed within about one
    // poll interval even when no input comes.
    if (InterruptSignal(run) != 0) return Status::Failed("standard input: interrupted");
    pollfd input{run.io.input_fd, POLLIN, 0};
    const int ready = poll(&input, 1, kInputPollMs);
    if (ready < 0 && errno != EINTR) return Status::Failed("standard input: reading failed");
    // Covers both a timeout and a poll cut short by a signal (EINTR); each goes back to the signal
    // check above.
    if (ready <= 0) continue;
    // The returned event flags are not examined: after a hang-up or an error, read() itself gives
    // the remaining bytes, the end of input or the error.
    const ssize_t got = read(run.io.input_fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Status::Failed("standard input: reading failed");
    }
    if (got == 0) return Status{};
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    // With a limit of 10000 and full chunks of 4096, the third chunk makes 12288 bytes, which are
    // cut to 10001. Input of exactly `limit` bytes goes on to the end of input instead.
    if (bytes.size() > limit) {
      bytes.resize(limit + 1);
      return Status{};
    }
  }
}

}  // namespace

Result<DesignPlace> InputPlace(const Run& run, const std::string& path) {
  // The only case that succeeds with a null format. ReadInput fills it in, so nothing may
  // dereference the format of such a place before then.
  if (path == "-" && run.options.from.empty()) {
    return DesignPlace{.path = path, .format = nullptr, .shown = "standard input"};
  }
  Result<DesignPlace> place = PlaceOf(path, run.options.from, "--from", "standard input",
                                      "a design is read from a " + FormatExtensions(true) + " file");
  // A place that is ok has its format set here, because PlaceOf fails when it finds none.
  if (place.ok() && !place->format->Readable()) {
    return Result<DesignPlace>::Failed(place->shown + ": a " + PictureExtension() + " picture is written, never read");
  }
  return place;
}

Result<DesignPlace> OutputPlace(const Run& run, const std::string& path) {
  Result<DesignPlace> place = PlaceOf(path, run.options.to, "--to", "standard output",
                                      "the name must end in " + FormatExtensions(false));
  // Can only be decided once the format is known, as --to may make a picture of a name with any
  // extension.
  if (place.ok() && (run.options.labels || run.options.mono) && place->format->holds != FormatHolds::Picture) {
    return Result<DesignPlace>::Failed("--labels and --mono are for a " + PictureExtension() + " output, not " + path);
  }
  return place;
}

Status CheckOutputWritable(const DesignPlace& place) {
  if (place.Standard()) return Status{};
  if (const std::optional<std::string> why = CannotBeWritten(place.path)) {
    return Status::Failed(place.path + ": cannot be created: " + *why);
  }
  return Status{};
}

Result<FileContents> ReadInput(Run& run, DesignPlace& place) {
  // No --device is passed on as 0. std::stoi throws on text that does not start with a number, so
  // the option must hold one by the time a file is read.
  const ReadOptions options{
      .shown = place.shown,
      .jedec_device = run.options.device.empty() ? int16_t{0} : static_cast<int16_t>(std::stoi(run.options.device))};
  if (place.Standard()) {
    std::vector<uint8_t> bytes;
    // Without a format yet, the largest limit of all formats applies, so that no format's input is
    // cut before its content has been looked at.
    const size_t most = place.format != nullptr ? place.format->most_bytes : MostBytesOfAnyFormat();
    if (Status read = ReadStandardInput(run, bytes, most); !read.ok()) return read;
    if (place.format == nullptr) {
      // Stored in the caller's place, so that later steps such as WarnAbout and the checks on
      // --device see the format that was found.
      place.format = &FormatOfContents(bytes);
      Say(run, 1, std::string("standard input: read as --from ") + place.format->name + ", by its content");
      // One byte more than the reader takes tells it whether more follows.
      if (bytes.size() > place.format->most_bytes + 1) bytes.resize(place.format->most_bytes + 1);
    }
    return place.format->read(bytes, options);
  }
  FileLoad load = LoadFile(place.path, *place.format, options, ReadTurn{.time = &run.io.time});
  // Looked for once the file was read: no write in place was under way.
  for (const LeftBackup& backup : InterruptedSaveBackups(place.path, run.settings.state_folder)) {
    // Said before the load's result is looked at, so the user hears of a left backup even when the
    // file itself cannot be read.
    Warn(run, InterruptedSaveText(backup));
  }
  if (!load.ok()) return Status::Failed(load.error);
  return std::move(load.contents);
}

void WarnAbout(Run& run, const DesignPlace& place, const FileContents& contents, FormatHolds use) {
  // A file that holds a design counts as taken whatever `use` says. Only when the file holds
  // something else and the command does not want a design are the warnings about the design left
  // out.
  const bool design_taken = use == FormatHolds::Design || contents.holds == FormatHolds::Design;
  for (const FileWarning& warning : contents.warnings) {
    if (warning.kind == WarningKind::Ignored) {
      Warn(run, place.shown + ": " + warning.text);
    } else if (design_taken) {
      Warn(run, "warning: " + place.shown + " has " + warning.text + "; taken as the editor loads it");
    }
  }
}

Status WriteOutput(Run& run, const DesignPlace& place, const FileContents& contents, const std::string& cable_line) {
  // The callback below holds this by reference, so it must outlive the call to write(); a
  // picture's drawing happens inside that call.
  const ScreenPicture picture{run.options.labels, run.options.mono, cable_line};
  const WriteOptions options{.draw_picture = [&picture](const Design& design, std::vector<uint8_t>& png) {
    return DrawEditorScreen(design, picture, png);
  }};
  const Result<EncodedFile> encoded = place.format->write(contents, options);
  // The whole output is encoded in memory first, so a failure here leaves an existing file at the
  // place untouched.
  if (!encoded.ok()) return Status::Failed(place.shown + ": " + encoded.error());
  for (const std::string& warning : encoded->warnings) Warn(run, place.shown + ": " + warning);
  const std::vector<uint8_t>& bytes = encoded->bytes;
  if (place.Standard()) {
    // A failed write is told once, when the program ends (main.cpp).
    run.io.out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    run.io.out.flush();
    return Status{};
  }
  WriteCalls calls;
  // The same folder that ReadInput searches for left backups, so that a save in place interrupted
  // here is found by a later read.
  calls.in_place.state_folder = run.settings.state_folder;
  calls.in_place.time = &run.io.time;
  const FileWrite written = WriteFileAtomically(place.path, bytes, calls);
  // Told whatever the result, since these backups come from earlier saves and not from this one.
  for (const LeftBackup& backup : written.interrupted_backups) Warn(run, InterruptedSaveText(backup));
  switch (written.result) {
    case SaveResult::Saved:
      return Status{};
    case SaveResult::CannotCreate:
      return Status::Failed(place.path + ": cannot be created: " + written.reason);
    // Leaves the switch for the message below, which claims that nothing was written only when no
    // backup had to be kept.
    case SaveResult::WriteFailed:
      break;
  }
  // Where the old contents could not be put back, the reason names the
  // backup that holds them.
  return Status::Failed(place.path + ": writing failed: " + written.reason +
                        (written.kept_backup.empty() ? "; nothing was written" : ""));
}

}  // namespace gds
