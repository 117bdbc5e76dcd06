// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/formats.h"

#include <algorithm>
#include <cctype>

#include "core/design_text.h"
#include "core/jedec.h"
#include "core/word_list.h"
#include "os/files.h"

namespace gds {
namespace {

// Far more than any design's text form (about 2 KB): a longer input is no
// design, and is not read into memory whole.
constexpr size_t kMaxTextBytes = size_t{1} << 20;
// JEDEC files may carry test vectors, which make them far larger than the
// 384 fuses alone.
constexpr size_t kMaxJedecBytes = size_t{4} << 20;

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The view shares the caller's memory and copies nothing, so it must not outlive `bytes`.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Text of either text format never holds the bytes 0 and 1; every design
// file does, in its cells.
bool HoldsCellBytes(std::span<const uint8_t> bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte <= 1; });
}

constexpr uint8_t kStx = 0x02;  // begins a JEDEC file's fuse data

// Together with HoldsCellBytes this sorts any input into exactly one readable format: a byte 0 or
// 1 means the design file, otherwise a 0x02 means JEDEC, otherwise it is text. An empty input has
// none of these bytes and so counts as text.
bool HoldsStx(std::span<const uint8_t> bytes) { return std::find(bytes.begin(), bytes.end(), kStx) != bytes.end(); }

// --- the design file

bool LooksLikeDesignFile(std::span<const uint8_t> bytes) { return HoldsCellBytes(bytes); }

// Decodes the bytes to an image, derives the design from it, then compares the file with that
// design. Bytes the design cannot express are reported as a warning and do not fail the load.
Result<FileContents> ReadDesignFileBytes(std::span<const uint8_t> bytes, const ReadOptions& options) {
  FileContents contents;
  int16_t device_type = kDefaultDeviceType;
  if (DecodeDesignFile(bytes, device_type, contents.image) != LoadResult::Loaded) {
    return Result<FileContents>::Failed(options.shown + ": not a design file (" + std::to_string(bytes.size()) +
                                        " bytes; a design file has " + std::to_string(kDesignFileSize) + ")");
  }
  contents.design = DesignOfImage(device_type, contents.image);
  const UnheldBytes unheld = FindUnheldBytes(bytes, contents.design);
  std::string what;
  if (unheld.count > 0) {
    const int offset = unheld.first_offset;
    // The first two bytes are the device type and the rows of cells follow, so 2 is taken off
    // before dividing: offset 1 is type byte 1, offset 2 is row 0, cell 0, and offset 2 +
    // kFuseCells is row 1, cell 0.
    const std::string where = offset < 2 ? "type byte " + std::to_string(offset)
                                         : "row " + std::to_string((offset - 2) / kFuseCells) + ", cell " +
                                               std::to_string((offset - 2) % kFuseCells);
    what = Plural(static_cast<size_t>(unheld.count), "byte", "bytes") +
           " that the design cannot hold (the first at offset " + std::to_string(offset) + ": " + where + ")";
  }
  // Both findings share one warning, joined by " and " when the design also lost bytes inside the
  // file.
  if (unheld.beyond > 0) what += (what.empty() ? "" : " and ") + std::string("bytes after the first ") +
                                 std::to_string(kDesignFileSize);
  if (!what.empty()) contents.warnings.push_back({WarningKind::Unheld, what});
  return contents;
}

// Encodes from the design, not from `contents.image`, so cells that the design could not hold are
// not written back. WriteJedec differs here.
Result<EncodedFile> WriteDesignFileBytes(const FileContents& contents, const WriteOptions&) {
  const DesignFileBytes file = EncodeDesign(contents.design);
  return EncodedFile{{file.begin(), file.end()}, {}};
}

// --- the text form

bool LooksLikeText(std::span<const uint8_t> bytes) { return !HoldsCellBytes(bytes) && !HoldsStx(bytes); }

Result<FileContents> ReadText(std::span<const uint8_t> bytes, const ReadOptions& options) {
  // LoadFile reads at most one byte past the limit, so a file that is too long arrives as 1048577
  // bytes and is refused here, before any parsing.
  if (bytes.size() > kMaxTextBytes) return Result<FileContents>::Failed(options.shown + ": too long for a design");
  Design parsed;
  if (const std::optional<DesignTextError> error = ParseDesignText(AsText(bytes), parsed)) {
    const std::string where = error->line > 0 ? ":" + std::to_string(error->line) : "";
    return Result<FileContents>::Failed(options.shown + where + ": " + error->message);
  }
  FileContents contents;
  // The design returned is taken back from the image built out of the parsed one, as the other
  // readers derive theirs, so design and image describe the same cells.
  contents.image = BuildFuseMap(parsed);
  contents.design = DesignOfImage(parsed.DeviceType, contents.image);
  return contents;
}

Result<EncodedFile> WriteText(const FileContents& contents, const WriteOptions&) {
  return EncodedFile{AsBytes(FormatDesignText(contents.design)), {}};
}

// --- JEDEC fuse files

bool LooksLikeJedec(std::span<const uint8_t> bytes) { return !HoldsCellBytes(bytes) && HoldsStx(bytes); }

// Keeps the fuses exactly as decoded, beside the design derived from them. What the decoder passed
// over and what the design cannot hold become two separate warnings; only a refusal by the decoder
// or too large an input fails.
Result<FileContents> ReadJedec(std::span<const uint8_t> bytes, const ReadOptions& options) {
  if (bytes.size() > kMaxJedecBytes) {
    // The shift turns bytes into MiB for the message: 4194304 >> 20 is 4.
    return Result<FileContents>::Failed(options.shown + ": larger than " + std::to_string(kMaxJedecBytes >> 20) +
                                        " MiB, too large for a fuse file");
  }
  std::string ignored;
  const JedecRead read = DecodeJedec(AsText(bytes), options.jedec_device, &ignored);
  if (!read.ok()) return Result<FileContents>::Failed(options.shown + ": " + read.refusal);
  FileContents contents = ContentsOfImage(read.design.device_type, read.design.image);
  if (!ignored.empty()) contents.warnings.push_back({WarningKind::Ignored, ignored});
  const std::vector<FusePlace> unheld = UnheldFuses(read.design.device_type, read.design.image);
  if (!unheld.empty()) {
    // `front()` needs the check above, as the list is empty when the design holds every fuse.
    const FusePlace first = unheld.front();
    contents.warnings.push_back(
        {WarningKind::Unheld, Plural(unheld.size(), "fuse", "fuses") + " that the design cannot hold (the first: fuse " +
                                  std::to_string(first.Number()) + ", row " + std::to_string(first.row) + ", cell " +
                                  std::to_string(first.cell) + ", " +
                                  std::string(UnheldFuseKind(read.design.device_type, first)) + ")"});
  }
  return contents;
}

// Writes ChipImage(), not the design's own image, so fuses read from a JEDEC file go out again
// even where the design cannot hold them. Cells with other values are still written, as 1, and
// counted for the warning.
Result<EncodedFile> WriteJedec(const FileContents& contents, const WriteOptions&) {
  JedecWriteInfo info;
  EncodedFile file{AsBytes(EncodeJedec(contents.design.DeviceType, contents.ChipImage(), &info)), {}};
  if (info.cells_written_as_one > 0) {
    file.warnings.push_back(Plural(static_cast<size_t>(info.cells_written_as_one), "cell", "cells") +
                            " other than 0 and 1 written as 1, as a JEDEC fuse is 0 or 1");
  }
  return file;
}

// --- the picture

Result<EncodedFile> WritePicture(const FileContents& contents, const WriteOptions& options) {
  // Drawing is left to the caller's callback. The test for a missing one comes first, so an empty
  // callback is not called, and both cases give the same error.
  EncodedFile file;
  if (!options.draw_picture || !options.draw_picture(contents.design, file.bytes)) {
    return Result<EncodedFile>::Failed("the picture could not be made");
  }
  return file;
}

// Extensions here must be lower case with their dot, because EndsWithIgnoringCase lowers only the
// file name's letters. The first one in each list is the one FormatExtensions shows.
constexpr std::string_view kGdsExtensions[] = {".gds"};
constexpr std::string_view kTextExtensions[] = {".txt"};
constexpr std::string_view kJedecExtensions[] = {".jed"};
constexpr std::string_view kPngExtensions[] = {".png"};

// The design file must stay the first row, as DesignFileFormat returns row 0. `most_bytes` sets
// the size of LoadFile's buffer, so it has to agree with the limit its reader checks. A row that
// is only written has a null `read` and no `recognises`.
constexpr FileFormat kFormats[] = {
    {.name = "gds",
     .extensions = kGdsExtensions,
     .summary = "the design file",
     .holds = FormatHolds::Design,
     .most_bytes = kDesignFileSize,
     .read = ReadDesignFileBytes,
     .write = WriteDesignFileBytes,
     .recognises = LooksLikeDesignFile},
    {.name = "txt",
     .extensions = kTextExtensions,
     .summary = "the design's text form",
     .holds = FormatHolds::Design,
     .most_bytes = kMaxTextBytes,
     .read = ReadText,
     .write = WriteText,
     .recognises = LooksLikeText},
    {.name = "jed",
     .extensions = kJedecExtensions,
     .summary = "a JEDEC fuse file: the chip's 384 fuses as they are",
     .holds = FormatHolds::Image,
     .most_bytes = kMaxJedecBytes,
     .read = ReadJedec,
     .write = WriteJedec,
     .recognises = LooksLikeJedec},
    {.name = "png",
     .extensions = kPngExtensions,
     .summary = "the editor's screen showing the design (written only)",
     .holds = FormatHolds::Picture,
     .most_bytes = 0,
     .read = nullptr,
     .write = WritePicture},
};

// `suffix` must already be lower case. For "a.GDS" and ".gds" one character is dropped and ".GDS"
// is compared; ".gds" alone is refused, as nothing would be left for the name.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() <= suffix.size()) return false;  // a name, then the extension
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(text.begin(), text.end(), suffix.begin(), [](char a, char b) {
    // tolower is undefined for negative values other than EOF, which a plain char can have for the
    // bytes of a UTF-8 name, hence the cast.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// "a, b or c" of the rows' `part`.
template <typename Part>
std::string ListOf(bool readable_only, Part part) {
  std::vector<std::string> names;
  for (const FileFormat& format : kFormats) {
    // Names come out in table order, so the design file is listed first.
    if (format.Readable() || !readable_only) names.push_back(part(format));
  }
  return JoinedList(names, " or ");
}

}  // namespace

// Only contents marked as an image give back their stored fuses. For the rest the image is built
// anew from the design, and `image` is not consulted.
FuseImage FileContents::ChipImage() const { return holds == FormatHolds::Image ? image : BuildFuseMap(design); }

// Setting `holds` to Image is what makes ChipImage return these fuses untouched; the design beside
// them may express less than they do.
FileContents ContentsOfImage(int16_t device_type, const FuseImage& image) {
  FileContents contents;
  contents.holds = FormatHolds::Image;
  contents.image = image;
  contents.design = DesignOfImage(device_type, image);
  return contents;
}

std::span<const FileFormat> FileFormats() { return kFormats; }

// Returns a row of the static table, valid for the whole run, or null when no extension matches.
// The picture's row can be returned too, so a caller that wants to read must check that the format
// is readable.
const FileFormat* FormatOfName(std::string_view path) {
  for (const FileFormat& format : kFormats) {
    for (const std::string_view extension : format.extensions) {
      if (EndsWithIgnoringCase(path, extension)) return &format;
    }
  }
  return nullptr;
}

// The match is exact, without a dot and with letter case counting: "gds" is found, "GDS" and
// ".gds" give null.
const FileFormat* FormatNamed(std::string_view name) {
  for (const FileFormat& format : kFormats) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

const FileFormat& DesignFileFormat() { return kFormats[0]; }

// Judges by the byte values present, not by the file's name. Rows without a recogniser are
// skipped.
const FileFormat& FormatOfContents(std::span<const uint8_t> bytes) {
  for (const FileFormat& format : kFormats) {
    if (format.recognises != nullptr && format.recognises(bytes)) return format;
  }
  return DesignFileFormat();  // not reached: the rows answer for all bytes
}

size_t MostBytesOfAnyFormat() {
  size_t most = 0;
  for (const FileFormat& format : kFormats) {
    if (format.Readable()) most = std::max(most, format.most_bytes);
  }
  return most;
}

std::string FormatNames(bool readable_only) {
  return ListOf(readable_only, [](const FileFormat& format) { return std::string(format.name); });
}

std::string FormatExtensions(bool readable_only) {
  return ListOf(readable_only, [](const FileFormat& format) { return std::string(format.extensions.front()); });
}

// Reads the file, turns each way of failing into a LoadResult with a message, and hands the bytes
// to the format's reader. `format.read` is called unchecked, so the format must be a readable one.
FileLoad LoadFile(const std::string& path, const FileFormat& format, const ReadOptions& options,
                  const ReadTurn& turn) {
  FileLoad load;
  // Fills in the shared `load` and returns a copy, so each failure below is a single return.
  const auto failed = [&load](LoadResult result, std::string error) {
    load.result = result;
    load.error = std::move(error);
    return load;
  };
  // One byte more than the reader takes tells it whether more follows.
  std::vector<uint8_t> bytes(format.most_bytes + 1);
  size_t got = 0;
  std::string reason;
  switch (ReadFilePrefix(path, bytes, got, &reason, turn)) {
    case ReadResult::Read:
      break;
    case ReadResult::NotFound:
      // A folder, a FIFO or a device is there, but no file: say which.
      return failed(LoadResult::NotFound, options.shown + ": " + NotARegularFile(path).value_or("no such file"));
    case ReadResult::CannotOpen:
    case ReadResult::InUse:
      return failed(LoadResult::CannotOpen, options.shown + ": " + reason);
    case ReadResult::ReadFailed:
      // A read that breaks off part way is Invalid, the same result as contents the reader
      // refuses; the message tells them apart.
      return failed(LoadResult::Invalid, options.shown + ": reading failed: " + reason);
  }
  // The buffer starts at full size, filled with zeros. Without this cut the reader would take the
  // unused zeros for file contents and see every file as one byte over the limit.
  bytes.resize(got);
  Result<FileContents> read = format.read(bytes, options);
  // The readers begin their errors with `options.shown`, so the name is not added again here.
  if (!read.ok()) return failed(LoadResult::Invalid, read.error());
  load.contents = std::move(*read);
  return load;
}

}  // namespace gds
