// SPDX-License-Identifier: GPL-3.0-or-later
// The file formats of both programs, one row each: how a file of it is
// named, what it holds, how it is read and how it is written. The editor's
// loads by argument and by drop and every gdsprog command go through these
// rows; Load File's prompt stays with the design file, whose name it makes.
//
// A format holds either a design (the design file, the text form), which
// is programmed as the image the design makes, or a fuse image as it is
// (a JEDEC file): the cells the chip gave or is to be given, whatever they
// are. Read as a design, an image loses the fuses no design can hold, and
// the reader says which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/design.h"
#include "core/design_file.h"
#include "core/fusemap.h"
#include "os/files.h"
#include "os/status.h"

namespace gds {

enum class FormatHolds : uint8_t {
  Design,   // the design: what the editor's Load makes of the file is what counts
  Image,    // the chip's 384 cells as they are
  Picture,  // the editor's screen showing the design; written, never read
};

// Something a reader found in a file and did not use.
enum class WarningKind : uint8_t {
  Unheld,   // cells (or bytes) that the design read from the file cannot hold
  Ignored,  // fields of no meaning to a chip of this family
};
struct FileWarning {
  WarningKind kind = WarningKind::Unheld;
  std::string text;  // a phrase about the file, without its name
};

// What a file holds, as a reader gives it and a writer takes it.
struct FileContents {
  FormatHolds holds = FormatHolds::Design;
  // As the editor loads it: the size, then UnpackFuseMap of `image`.
  Design design;
  // The cells as the file holds them: a design file's bytes, a JEDEC
  // file's fuses, the image of a text form's design.
  FuseImage image{};
  std::vector<FileWarning> warnings;

  // The image a chip programmed from this file holds: the image itself
  // for an image, the image the design makes for a design.
  FuseImage ChipImage() const;
};

// The cells a chip gave, as a file of them holds them.
FileContents ContentsOfImage(int16_t device_type, const FuseImage& image);

struct ReadOptions {
  std::string shown;        // how messages name the file
  int16_t jedec_device = 0;  // a JEDEC file's chip when it has no note of its own; 0: none
};

struct WriteOptions {
  // The editor's screen showing a design, as a PNG file's bytes; false
  // when it could not be made. Handed in by the program that has the
  // screen code to draw it (gdsprog); empty where none is.
  std::function<bool(const Design& design, std::vector<uint8_t>& png)> draw_picture;
};

// The bytes a writer made, with what it had to say about them (phrases
// without the file's name).
struct EncodedFile {
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
};

// Not ok with one line that names the file (ReadOptions::shown) and what
// is wrong in it.
using FormatReader = Result<FileContents> (*)(std::span<const uint8_t> bytes, const ReadOptions& options);
using FormatWriter = Result<EncodedFile> (*)(const FileContents& contents, const WriteOptions& options);

struct FileFormat {
  const char* name;                              // for gdsprog's --from and --to
  std::span<const std::string_view> extensions;  // lower case, with the dot; matched in any letter case
  const char* summary;                           // for gdsprog --help: "the design file"
  FormatHolds holds;
  // The most bytes the reader takes. It is given one more when the file
  // is longer: the design file's reader then says that bytes follow its
  // 386, the others refuse the file.
  size_t most_bytes;
  FormatReader read;   // null for a format never read
  FormatWriter write;
  // Whether bytes that no name or option gives a format (standard input)
  // are of this format; the readable rows answer yes to different bytes.
  bool (*recognises)(std::span<const uint8_t> bytes) = nullptr;
  bool Readable() const { return read != nullptr; }
};

std::span<const FileFormat> FileFormats();

// The row whose extension ends `path`, in any letter case; null for none.
const FileFormat* FormatOfName(std::string_view path);
// The readable row whose files look like `bytes`, told apart by their
// content: a design file holds bytes 0 and 1 (its cells), which neither
// text form has; a JEDEC file is text that holds STX; the rest is taken as
// the design's text form.
const FileFormat& FormatOfContents(std::span<const uint8_t> bytes);
// The most bytes a readable row takes, for an input whose format is told
// by its content.
size_t MostBytesOfAnyFormat();
// The row of a --from or --to name; null for none.
const FileFormat* FormatNamed(std::string_view name);
// The design file's row, the format of Load File, Save File and recovery files.
const FileFormat& DesignFileFormat();

// For messages, in the table's order: the names ("gds, txt or jed") and
// the extensions (".gds, .txt or .jed"), of the readable rows only or all.
std::string FormatNames(bool readable_only);
std::string FormatExtensions(bool readable_only);

// A file read from disk with a format's reader. The failures that the
// editor tells apart keep the design file's LoadResult.
struct FileLoad {
  LoadResult result = LoadResult::Loaded;
  // One line naming the file (ReadOptions::shown) when not ok: the
  // system's reason, or what the reader found wrong.
  std::string error;
  FileContents contents;  // when ok
  bool ok() const { return result == LoadResult::Loaded; }
};

// Reads `path` (never blocking: a FIFO or a device is NotFound) with the
// reader of `format`, which must be readable. A file another program is
// writing in place is waited for as `turn` says, then CannotOpen, "in use
// by another program".
FileLoad LoadFile(const std::string& path, const FileFormat& format, const ReadOptions& options,
                  const ReadTurn& turn = {});

}  // namespace gds
