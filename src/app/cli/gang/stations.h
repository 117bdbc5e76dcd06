// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's stations: how each is named (--station CABLE[:PORT][,pins=MAP]
// or a line of --stations FILE), the checks made before anything starts
// (each device at most once, each there and openable) and the opening of
// each station's cable on a clock of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/gdsprog.h"
#include "app/settings.h"
#include "cable/cables.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

struct StationSpec {
  std::string text;  // as given: how the log and the screen name the station
  CableKind kind = CableKind::Sim;
  std::string port;  // empty: the cable's default device
  std::string pins;  // the pin map as given, empty for the cable's default
};

// CABLE[:PORT][,pins=MAP]: the cable's name, split from its port at the
// first colon; ",pins=" and everything after it is the map, commas
// included. sim needs a folder; pins= is for ftdi, serial and gpio.
Result<StationSpec> ParseStationSpec(std::string_view text);
// One station a line; blank lines and lines starting with # are skipped.
Result<std::vector<std::string>> ReadStationsFile(const std::string& path);

// Where a station's cable says what it cannot do: while it opens, the
// first line is the reason it cannot be used; afterwards every line goes to
// `later` (the bench's board).
struct CableWords {
  bool opening = true;
  std::string first;
  std::function<void(std::string_view)> later;
};

struct Station {
  StationSpec spec;
  std::shared_ptr<CableWords> words = std::make_shared<CableWords>();
  std::unique_ptr<Timebase> time;  // the station's own waits
  // The waits of its looks for a chip, which only sleep (null: `time`'s).
  std::unique_ptr<Timebase> poll_time;
  std::unique_ptr<Cable> cable;
  std::string adapter;      // the adapter's serial number, where it has one (Cable::Identity)
  bool wire_waits = true;   // its cable sleeps through the wire's waits (not a fast simulated one)
};

struct StationsOpened {
  std::vector<Station> stations;
  int code = kExitDone;  // else: 1 for a refusal of the stations as named, 3 for a device not there or not openable
  std::string why;
};

// Checks every station and opens them all, or none: two stations on one
// device (by device number after links, an FTDI adapter by USB bus,
// address and channel, GPIO stations on one chip only when their lines
// overlap, sim sockets by their folder) are refused, and so is a device
// that is not there or cannot be opened. `settings` gives what the
// stations share (the simulated cable's settings, the state folder).
StationsOpened OpenStations(const std::vector<StationSpec>& specs, const Settings& settings, const CliIo& io);

}  // namespace gds
