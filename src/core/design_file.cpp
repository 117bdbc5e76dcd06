// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design_file.h"

namespace gds {

// Converts between a design and the byte array of its design file. Saving goes from the design
// through BuildFuseMap to an image, which is laid out after the two type bytes; loading checks the
// length, turns the type bytes into a device type and hands the image to UnpackFuseMap.
// FindUnheldBytes joins both directions by saving a loaded design again and comparing.
DesignFileBytes EncodeDesignFile(int16_t device_type, const FuseImage& image) {
  DesignFileBytes bytes{};
  const TypeBytes type = TypeBytesFor(device_type);
  bytes[0] = type.byte0;
  bytes[1] = type.byte1;
  size_t at = 2;
  for (const FuseRow& row : image) {
    for (uint8_t cell : row) bytes[at++] = cell;
  }
  return bytes;
}

LoadResult DecodeDesignFile(std::span<const uint8_t> bytes, int16_t& device_type, FuseImage& image) {
  if (bytes.size() < static_cast<size_t>(kDesignFileSize)) return LoadResult::Invalid;
  device_type = DeviceTypeFor(TypeBytes{bytes[0], bytes[1]});
  size_t at = 2;
  for (FuseRow& row : image) {
    for (uint8_t& cell : row) cell = bytes[at++];
  }
  return LoadResult::Loaded;
}

DesignFileBytes EncodeDesign(const Design& design) { return EncodeDesignFile(design.DeviceType, BuildFuseMap(design)); }

LoadResult DecodeDesign(std::span<const uint8_t> bytes, Design& design) {
  FuseImage image{};
  // Decoding goes into locals, so an Invalid result returns before anything in `design` has
  // changed.
  int16_t device_type = design.DeviceType;
  const LoadResult result = DecodeDesignFile(bytes, device_type, image);
  if (result != LoadResult::Loaded) return result;
  // The image decodes for the size it was saved for.
  design.DeviceType = device_type;
  UnpackFuseMap(design, image);
  design.Changed = false;
  return result;
}

UnheldBytes FindUnheldBytes(std::span<const uint8_t> bytes, const Design& loaded) {
  // With nothing counted yet, the first mismatch sets first_offset; later ones raise the count
  // alone. A file of 390 bytes gives beyond = 4.
  UnheldBytes unheld;
  const DesignFileBytes saved = EncodeDesign(loaded);
  for (size_t i = 0; i < saved.size() && i < bytes.size(); ++i) {
    if (bytes[i] == saved[i]) continue;
    if (unheld.count++ == 0) unheld.first_offset = static_cast<int>(i);
  }
  if (bytes.size() > saved.size()) unheld.beyond = bytes.size() - saved.size();
  return unheld;
}

TypeBytes TypeBytesFor(int16_t device_type) {
  const Device* device = DeviceOfType(device_type);
  return device != nullptr ? device->type_bytes : TypeBytes{};
}

int16_t DeviceTypeFor(TypeBytes type) {
  // 0 1 gives 22, 1 0 gives 18 and 0 0 gives 14; 1 1 matches no row and gives the default.
  const Device* device = DeviceOfTypeBytes(type);
  return device != nullptr ? device->device_type : kDefaultDeviceType;
}

bool HasDesignFileExtension(std::string_view name) {
  // With <=, a bare ".GDS" does not count as having an extension, so DesignFileName turns it into
  // ".GDS.GDS".
  if (name.size() <= kDesignFileExtension.size()) return false;
  const std::string_view ending = name.substr(name.size() - kDesignFileExtension.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c = ending[i];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != kDesignFileExtension[i]) return false;
  }
  return true;
}

std::string DesignFileName(std::string_view typed) {
  std::string name(typed);
  if (!HasDesignFileExtension(name)) name += kDesignFileExtension;
  return name;
}

}  // namespace gds
