// SPDX-License-Identifier: GPL-3.0-or-later
// One row of the cable table: every fact of one cable that something
// outside its backend needs, in named fields. Each backend declares its row
// beside itself (`kFtdiCable` in ftdi_port.h, ...) and cables.cpp only
// collects them, so that the help, gdsprog's --port, the settings' table,
// the manual's check, `gdsprog cables` and the web page's cable list all
// read the same row and none of them says a fact of a cable again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cable/pin_map.h"
#include "cable/warning.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

enum class CableKind : uint8_t { Auto, Sim, Ppdev, Ftdi, Serial, Gpio, None, WebSerial };

struct CableChoice;    // cables.h: what the settings chose
struct CableSeams;     // cables.h: the library and system calls, replaceable
struct DeviceFolders;  // cable_list.h
struct SeenCable;      // cable_list.h

// A GDS_ variable that a cable reads, with its line of the help.
struct CableSetting {
  const char* variable;  // "GDS_SERIAL"
  const char* help;      // one line for the help
  // Stores a value into the choice; a bad value is not ok, with its line.
  Status (*read)(std::string_view value, CableChoice& choice);
  // An empty value is a value too (a parallel port's place taken away),
  // where for the others it counts as unset.
  bool empty_is_value = false;
};

// The one device a cable is pointed at: what gdsprog's --port and a gang
// station's CABLE:PORT give it.
struct CablePort {
  const char* variable = nullptr;  // the setting it stands for; null: the cable takes none
  const char* device = nullptr;    // what it names, for the help and the listing: "FTDI adapter"
  // Settings a port given this way empties: the parallel port's other
  // places, so that the port named replaces the search of the three.
  std::span<const char* const> emptied{};
};

struct CableType {
  CableKind kind;
  const char* name;     // the value of GDS_CABLE
  const char* summary;  // the help's line, before the settings it reads
  // The settings it reads, checked whatever the cable chosen (a typo in
  // one never goes unnoticed); GDS_PINS belongs to every cable with pins.
  std::span<const CableSetting> settings{};
  CablePort port{};
  PinSet (*pins)() = nullptr;  // its pins and default map; null: no pin map
  // Adds the devices of this cable the computer can see, without changing
  // a line of any of them; null: nothing to list.
  void (*list)(const CableSeams& seams, const DeviceFolders& folders, std::vector<SeenCable>& seen) = nullptr;
  // Builds the backend. `warn` gets the lines about devices or files that
  // cannot be used; the program goes on without them.
  std::unique_ptr<Cable> (*make)(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                 const CableSeams& seams) = nullptr;
  const char* page_label = nullptr;  // its button on the web page; null: not offered there
};

}  // namespace gds
