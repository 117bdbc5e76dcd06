// Design files on disk: 386 bytes, two type bytes then the 384 fuse cells
// of the image row by row. Reading and writing only; the dialogs around
// them are in file_commands.h. Relative names are taken in the current
// directory.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "design/fusemap.h"

namespace gds {

constexpr int kDesignFileSize = 2 + kFuseRows * kFuseCells;  // 386
constexpr std::string_view kDesignFileExtension = ".GDS";

// Type bytes 0 and 1: 1 0 for the ispGDS18, 0 1 for the ispGDS22, 0 0 for
// the ispGDS14.
struct TypeBytes {
  uint8_t byte0 = 0;
  uint8_t byte1 = 0;
};
TypeBytes TypeBytesFor(int16_t device_type);
// Any pair that is never written (1 1, or a byte above 1) reads as 22.
int16_t DeviceTypeFor(TypeBytes type);

// True when `name` is an existing regular file (a symbolic link counts by
// what it points to); a directory, a device or a missing name does not
// count. Errors of the lookup are discarded.
bool FileExists(const std::string& name);

// The name typed by the user followed by ".GDS", also after an extension of
// its own; letter case as typed.
std::string DesignFileName(std::string_view typed);

// The design files may come from a file system that ignores letter case.
// Returns `name` when it exists as typed; otherwise the one file in the same
// folder whose name differs from it only in (ASCII) letter case; nothing
// when there is no such file or there are several.
std::optional<std::string> FindFileIgnoringCase(const std::string& name);

enum class SaveResult : uint8_t {
  Saved,
  // Bad name or path, a folder where files cannot be created, or a target
  // that exists but cannot be written: nothing was touched.
  CannotCreate,
  // A write, flush, close or the final rename failed: the old file, if any,
  // is as it was and no temporary file is left.
  WriteFailed,
};

// The system calls made once the target has been checked, replaceable so
// that tests can make one fail. An empty member means the real call.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};

// Writes the design file for `device_type` and `image`. The new contents go
// to a temporary file in the target's folder, which replaces the target
// only when every byte is written, flushed to disk and the file is closed.
// An existing target keeps its permission bits; a symbolic link is kept and
// the file it points to is replaced.
SaveResult WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image);
SaveResult WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                           const WriteCalls& calls);

enum class LoadResult : uint8_t {
  Loaded,
  NotFound,    // no such file, or not a regular file
  CannotOpen,  // exists but cannot be opened for reading
  Invalid,     // shorter than 386 bytes, or reading failed
};

// The whole contents of a design file.
using DesignFileBytes = std::array<uint8_t, kDesignFileSize>;

// The bytes WriteDesignFile writes for `device_type` and `image`.
DesignFileBytes EncodeDesignFile(int16_t device_type, const FuseImage& image);

// Decodes the contents of a design file already read: Invalid for fewer
// than 386 bytes, leaving `device_type` and `image` as they were; otherwise
// Loaded, from the first 386 bytes. Never NotFound or CannotOpen.
LoadResult DecodeDesignFile(std::span<const uint8_t> bytes, int16_t& device_type, FuseImage& image);

// Reads a design file. Only on Loaded are `device_type` and `image` written
// (the first 386 bytes of a longer file count); otherwise both are left as
// they were. Type bytes and cell values are taken as they are.
LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image);

}  // namespace gds
