// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog's files: each in the format its extension names (any letter
// case) or --from and --to name, read and written through the rows of
// app/formats.h. "-" is standard input or output, read whole or written at
// once; standard output needs --to, and standard input without --from is
// read in the format its content shows. Every file is written whole or not
// at all.
//
// A refusal says why in its Status: the place functions' are bad usage
// (exit code 1), the reading and writing ones' a file that cannot be used
// (exit code 2).
#pragma once

#include <string>

#include "app/cli/run.h"
#include "app/formats.h"
#include "os/status.h"

namespace gds {

// Where a design is read from or written to.
struct DesignPlace {
  std::string path;  // as given; "-" for standard input or output
  // Null for standard input without --from, until its content is read.
  const FileFormat* format = &DesignFileFormat();
  // How messages name it: the path, or "standard input"/"standard output".
  std::string shown;
  bool Standard() const { return path == "-"; }
};

// The input or the output `path` in the format --from or --to gives, else
// its extension's. Checked before any work starts.
Result<DesignPlace> InputPlace(const Run& run, const std::string& path);
Result<DesignPlace> OutputPlace(const Run& run, const std::string& path);

// Not ok when the output at `place` cannot be written (a folder, a place
// without the right to create it). Checked before the chip is read, which
// takes seconds.
Status CheckOutputWritable(const DesignPlace& place);

// What the file at `place` holds, read by its format's row, which it fills
// in when the content tells it. Nothing is said of its warnings yet
// (WarnAbout).
Result<FileContents> ReadInput(Run& run, DesignPlace& place);

// Says on standard error what the reader found and the command will not
// use: the fields it ignored, and, when the command takes the file's design
// (`use` is Design, or the file holds a design), what that design cannot
// hold, in one warning.
void WarnAbout(Run& run, const DesignPlace& place, const FileContents& contents, FormatHolds use);

// Writes `contents` to `place` in its format; `cable_line` is the title's
// cable line of a picture (empty: as the editor draws it with no cable).
Status WriteOutput(Run& run, const DesignPlace& place, const FileContents& contents, const std::string& cable_line);

}  // namespace gds
