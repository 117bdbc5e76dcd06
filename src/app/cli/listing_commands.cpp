// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/listing_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/design_commands.h"
#include "cable/cable_list.h"
#include "core/device.h"
#include "os/text.h"

namespace gds {

namespace {

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), ' ');
  return text;
}

}  // namespace

// One line per row of the device table.
int DevicesCommand(Run& run) {
  if (run.options.json) {
    nlohmann::json devices = nlohmann::json::array();
    for (const Device& device : Devices()) {
      devices.push_back({{"name", device.name},
                         {"device_type", device.device_type},
                         {"pins_per_side", device.PinsPerSide()},
                         {"id_byte", device.id_byte},
                         {"type_bytes", {device.type_bytes.byte0, device.type_bytes.byte1}}});
    }
    return PrintJson(run, {{"devices", devices}}, kExitDone);
  }
  for (const Device& device : Devices()) {
    char line[128];
    std::snprintf(line, sizeof line, "%-10s %2d pins per side, ID byte 0x%02X, design file type bytes %d %d\n",
                  device.name, device.PinsPerSide(), device.id_byte, device.type_bytes.byte0, device.type_bytes.byte1);
    run.io.out << line;
  }
  run.io.out << std::flush;
  return kExitDone;
}

// One line per cable seen: its GDS_CABLE name, the device to give it, and
// what the device says of itself. Looking changes no line of any cable.
int CablesCommand(Run& run) {
  const std::vector<SeenCable> seen = ListCables();
  std::ostream& out = run.io.out;
  if (seen.empty()) {
    out << "No " << ListedDevices() << " seen; the simulated cable is always there (--cable sim).\n" << std::flush;
    return kExitDone;
  }
  size_t device_width = 0;
  for (const SeenCable& cable : seen) device_width = std::max(device_width, cable.device.size());
  for (const SeenCable& cable : seen) {
    out << ShownSafely(Padded(CableTypeOf(cable.kind).name, 8) + Padded(cable.device, device_width + 2) + cable.details)
        << "\n";
  }
  out << std::flush;
  return kExitDone;
}

}  // namespace gds
