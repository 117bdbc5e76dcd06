#include "app/design_io.h"

namespace gds {

SaveResult WriteDesignFile(const std::string& path, int16_t device_type, const FuseImage& image,
                           const WriteCalls& calls) {
  const DesignFileBytes bytes = EncodeDesignFile(device_type, image);
  return WriteFileAtomically(path, bytes, calls);
}

LoadResult ReadDesignFile(const std::string& path, int16_t& device_type, FuseImage& image) {
  // Read into a local buffer first: a short or failing file must leave the
  // caller's design and image as they were.
  DesignFileBytes bytes{};
  size_t got = 0;
  switch (ReadFilePrefix(path, bytes, got)) {
    case ReadResult::Read:
      break;
    case ReadResult::NotFound:
      return LoadResult::NotFound;
    case ReadResult::CannotOpen:
      return LoadResult::CannotOpen;
    case ReadResult::ReadFailed:
      return LoadResult::Invalid;
  }
  return DecodeDesignFile(std::span<const uint8_t>(bytes.data(), got), device_type, image);
}

}  // namespace gds
