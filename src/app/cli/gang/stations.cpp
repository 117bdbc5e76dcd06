// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/gang/stations.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cable/ftdi_port.h"
#include "cable/pin_map.h"
#include "cable/sim_socket.h"
#include "os/files.h"
#include "os/precise_wait.h"
#include "os/text.h"

namespace gds {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPinsPart = ",pins=";
constexpr size_t kMostStationsFileBytes = 1 << 20;

// Where a station's cable is, to tell two stations on one device.
struct Place {
  // Two stations clash when their keys are equal, so a key is built from what the device is, not
  // from how the command line spells it.
  std::string key;       // the device: "sim DIR", "dev MAJOR:MINOR", "ftdi BUS/ADDRESS@CHANNEL"
  std::set<int> lines;   // GPIO: the chip's lines the station uses; others share nothing
  std::string shown;     // the device, for messages
  CableChoice choice;
};

std::string Quoted(const std::string& text) { return "\"" + ShownSafely(text) + "\""; }

// The station's own cable choice: its row, with PORT in the setting the
// row's port stands for (as --port gives it to one cable), the map of
// pins= or the row's default, no trace and no chip file; the rest as the
// settings have it (the simulated cable's, the state folder).
Result<CableChoice> ChoiceOf(const StationSpec& spec, const Settings& settings, const EnvironmentLookup& environment) {
  const CableType& type = CableTypeOf(spec.kind);
  // An entry here hides the environment even when its value is empty: GDS_TRACE set for the whole
  // process reads as "" for a station, and a station without pins= gets an empty GDS_PINS, not the
  // one from the environment.
  std::map<std::string, std::string> overrides = {
      {"GDS_CABLE", type.name}, {"GDS_PINS", spec.pins}, {"GDS_TRACE", ""}, {"GDS_SIM_FILE", ""}};
  // With no port given, nothing is overridden and the port settings in the environment still
  // apply.
  if (!spec.port.empty() && type.port.variable != nullptr) {
    // Emptied first and set second, so the station's port stands even if its own variable is among
    // the emptied ones.
    for (const char* emptied : type.port.emptied) overrides[emptied] = "";
    overrides[type.port.variable] = spec.port;
  }
  // The pointers it returns point into `overrides`, which must not change while the settings are
  // being parsed.
  const EnvironmentLookup layered = [&](const char* name) -> const char* {
    const auto given = overrides.find(name);
    return given != overrides.end() ? given->second.c_str() : environment(name);
  };
  CableChoice choice;
  if (Status parsed = ParseCableEnvironment(layered, choice); !parsed.ok()) return parsed;
  choice.state_folder = settings.state_folder;
  // What the command line gave for every station (--sim-fast, --sim-chip)
  // is in the run's settings, not in the environment.
  choice.sim_fast = settings.cable.sim_fast;
  choice.sim_chip = settings.cable.sim_chip;
  choice.sim_chip_named = settings.cable.sim_chip_named;
  return choice;
}

// Where `spec` is, or (with its exit code) why it cannot be there.
Result<Place> PlaceOf(const StationSpec& spec, const Settings& settings, const EnvironmentLookup& environment,
                      int& code) {
  // The code is set before each group of checks, so that a plain return carries the right one; on
  // success the caller ignores it.
  code = kExitUsage;
  Result<CableChoice> choice = ChoiceOf(spec, settings, environment);
  if (!choice.ok()) return choice.status();
  Place place;
  place.choice = *choice;
  if (spec.kind == CableKind::Sim) {
    std::error_code error;
    // Made absolute with links and ".." resolved, so that two spellings of one folder give one
    // key. The weak form accepts a folder that does not exist yet.
    place.shown = fs::weakly_canonical(fs::absolute(spec.port, error), error).string();
    place.key = "sim " + place.shown;
    return place;
  }
  if (spec.kind == CableKind::Ftdi) {
    std::vector<FtdiDeviceInfo> chosen;
    const FtdiResult listed = FindFtdiAdapters(*MakeLibFtdiBus(), choice->ftdi, chosen);
    // A failed listing and an empty one both exit as no cable; several matches are a usage error
    // again, since the user has to name one.
    code = kExitNoCable;
    if (!listed.ok()) return Result<Place>::Failed("the USB devices cannot be listed (" + listed.reason + ")");
    if (chosen.empty()) return Result<Place>::Failed("no FTDI adapter " + (spec.port.empty() ? "" : spec.port + " ") + "is plugged in");
    code = kExitUsage;
    if (chosen.size() > 1) {
      return Result<Place>::Failed(std::to_string(chosen.size()) +
                                   " FTDI adapters are plugged in: name one, by its serial number (gdsprog cables)");
    }
    const FtdiDeviceInfo& device = chosen.front();
    const std::string channel = choice->ftdi.channel > 0 ? std::string("@") + char('A' + choice->ftdi.channel) : "";
    // The key holds the channel's number even when it is 0, while the shown text adds a letter
    // only above 0: channel 1 of device 5 on bus 2 has the key "ftdi 2/5@1" and is shown as "USB
    // 2/5@B". Two channels of one adapter thus have different keys and may be two stations.
    place.key = "ftdi " + std::to_string(device.bus) + "/" + std::to_string(device.address) + "@" +
                std::to_string(choice->ftdi.channel);
    place.shown = "USB " + std::to_string(device.bus) + "/" + std::to_string(device.address) + channel;
    return place;
  }
  const std::string path = spec.kind == CableKind::Ppdev    ? choice->parports[0].path
                           : spec.kind == CableKind::Serial ? choice->serial_port
                                                            : choice->gpio_chip;
  struct stat st{};
  // stat follows symbolic links, so a link and the device node it points to yield the same device
  // number, and so the same key.
  if (stat(path.c_str(), &st) != 0) {
    code = kExitNoCable;
    return Result<Place>::Failed(path + ": " + std::strerror(errno));
  }
  if (!S_ISCHR(st.st_mode)) return Result<Place>::Failed(path + ": is not a device");
  place.key = "dev " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  std::error_code error;
  // Only for messages. The path comes back empty on an error, hence the fallback to the path as
  // given.
  place.shown = fs::canonical(path, error).string();
  if (error) place.shown = path;
  if (spec.kind == CableKind::Gpio) {
    // The station's own map, or the default one without pins=. Unassigned lines are left out, or
    // two stations that both leave a line unassigned would seem to share it.
    const PinMap map = choice->pins.value_or(GpioPins().defaults);
    for (const PinChoice& line : map.lines) {
      if (line.pin != kNoPin) place.lines.insert(line.pin);
    }
  }
  return place;
}

// The lines two GPIO stations on one chip both use, as "17, 27".
std::string Shared(const std::set<int>& a, const std::set<int>& b) {
  // A set is walked in ascending order, so {27, 17, 4} and {17, 27} give "17, 27" whatever the
  // order in the maps.
  std::string shared;
  for (const int line : a) {
    if (b.count(line) != 0) shared += (shared.empty() ? "" : ", ") + std::to_string(line);
  }
  return shared;
}

}  // namespace

Result<StationSpec> ParseStationSpec(std::string_view text) {
  StationSpec spec;
  spec.text = std::string(text);
  std::string_view head = text;
  // The map is cut off before the colon is looked for, so a colon within the map is not taken for
  // the start of a port.
  if (const size_t pins = text.find(kPinsPart); pins != std::string_view::npos) {
    spec.pins = std::string(text.substr(pins + kPinsPart.size()));
    head = text.substr(0, pins);
    if (spec.pins.empty()) return Result<StationSpec>::Failed("station " + Quoted(spec.text) + ": pins= needs a map");
  }
  // The first colon splits, so a port may hold more of them. Without one, substr takes the whole
  // head as the cable's name.
  const size_t colon = head.find(':');
  const std::string cable(head.substr(0, colon));
  if (colon != std::string_view::npos) spec.port = std::string(head.substr(colon + 1));
  const CableType* type = nullptr;
  for (const CableType& row : CableTypes()) {
    if (cable == row.name) type = &row;
  }
  const bool station_cable = type != nullptr && (type->kind == CableKind::Sim || type->kind == CableKind::Ppdev ||
                                                 type->kind == CableKind::Ftdi || type->kind == CableKind::Serial ||
                                                 type->kind == CableKind::Gpio);
  if (!station_cable) {
    return Result<StationSpec>::Failed("station " + Quoted(spec.text) +
                                       ": the cable must be sim, ppdev, ftdi, serial or gpio (CABLE[:PORT][,pins=MAP])");
  }
  spec.kind = type->kind;
  // "serial" alone is accepted and leaves the port to the settings; "serial:" is refused, as a
  // port was evidently meant.
  if (colon != std::string_view::npos && spec.port.empty()) {
    return Result<StationSpec>::Failed("station " + Quoted(spec.text) + ": nothing after the colon");
  }
  if (spec.kind == CableKind::Sim && spec.port.empty()) {
    return Result<StationSpec>::Failed("station " + Quoted(spec.text) + ": a simulated socket needs its folder, sim:DIR");
  }
  if (!spec.pins.empty() && type->pins == nullptr) {
    return Result<StationSpec>::Failed("station " + Quoted(spec.text) + ": pins= is for the ftdi, serial and gpio cables");
  }
  return spec;
}

Result<std::vector<std::string>> ReadStationsFile(const std::string& path) {
  std::vector<uint8_t> bytes(kMostStationsFileBytes + 1);
  size_t got = 0;
  std::string reason;
  if (ReadFilePrefix(path, bytes, got, &reason) != ReadResult::Read) {
    return Result<std::vector<std::string>>::Failed(path + ": " + (reason.empty() ? "cannot be read" : reason));
  }
  const std::string text(reinterpret_cast<const char*>(bytes.data()), std::min(got, kMostStationsFileBytes));
  std::vector<std::string> lines;
  // A last line without a newline ends at the text's size; `at` then passes the end and the loop
  // stops.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // A # makes a comment only as the first character after the indentation; further on it stays
    // part of the station.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    lines.push_back(line.substr(first));
  }
  return lines;
}

// Works in two passes: every station is placed and compared with those before it, and only then is
// the first cable opened, so a clash is reported before any station's cable is in use. An error
// returns no stations; those already opened go with the local `opened`.
StationsOpened OpenStations(const std::vector<StationSpec>& specs, const Settings& settings, const CliIo& io) {
  StationsOpened opened;
  std::vector<Place> places;
  for (const StationSpec& spec : specs) {
    int code = kExitUsage;
    Result<Place> place = PlaceOf(spec, settings, io.environment, code);
    if (!place.ok()) return {{}, code, "station " + Quoted(spec.text) + ": " + place.error()};
    // Each spec adds one place, so `i` names the same station in `places` and `specs`.
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i].key != place->key) continue;
      const std::string shared = Shared(places[i].lines, place->lines);
      // GPIO stations may share a chip when their lines are disjoint, as {17, 27} and {22, 23}.
      // The kind is tested too because other cables have no lines, and their empty overlap would
      // let a real clash through.
      if (spec.kind == CableKind::Gpio && shared.empty()) continue;
      return {{},
              kExitUsage,
              "stations " + Quoted(specs[i].text) + " and " + Quoted(spec.text) + " are on one device (" +
                  ShownSafely(place->shown) + (shared.empty() ? "" : ", lines " + shared) + ")"};
    }
    places.push_back(std::move(*place));
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    Station station;
    station.spec = specs[i];
    // A supplied time leaves poll_time unset, and the station then polls the socket with that same
    // time.
    if (io.make_station_time) {
      station.time = io.make_station_time();
    } else {
      station.time = std::make_unique<SystemTimebase>();
      station.poll_time = std::make_unique<CoarseTimebase>();
    }
    const CableChoice& choice = places[i].choice;
    // Holds its own copy of the `words` pointer, not a reference to `station`, which is moved into
    // the result below while the cable keeps this callback. During opening only the first line is
    // kept, as the reason for a failure; afterwards lines go to `later`, if it is set.
    const CableWarning warn = [words = station.words](std::string_view line) {
      if (!words->opening) {
        if (words->later) words->later(line);
      } else if (words->first.empty()) {
        words->first = std::string(line);
      }
    };
    if (specs[i].kind == CableKind::Sim) {
      SimSocketOptions options;
      options.folder = specs[i].port;
      options.take_out_ms = choice.socket_take_out_ms;
      options.put_in_ms = choice.socket_put_in_ms;
      // Three cases: no chip named gives 0, a named size is passed on, and a chip named with size
      // 0 gives kNoFreshChips.
      options.fresh_chip_size = !choice.sim_chip_named ? 0 : choice.sim_chip != 0 ? choice.sim_chip : kNoFreshChips;
      options.fast = choice.sim_fast;
      options.state_folder = choice.state_folder;
      Result<std::unique_ptr<SimSocket>> socket = SimSocket::Open(options, *station.time, warn);
      if (!socket.ok()) return {{}, kExitNoCable, "station " + Quoted(specs[i].text) + ": " + socket.error()};
      station.cable = std::move(*socket);
      // Read when the station's thread asks for its scheduling; a fast simulated socket counts as
      // one that does not wait on the wire.
      station.wire_waits = !choice.sim_fast;
    } else {
      // A backend that cannot open its device says why in a line.
      station.cable = io.make_cable(choice, *station.time, warn);
      if (!station.cable->Opened()) {
        const std::string why = station.words->first.empty() ? "cannot be opened" : station.words->first;
        return {{}, kExitNoCable, "station " + Quoted(specs[i].text) + ": " + why};
      }
    }
    station.adapter = station.cable->Identity();
    // From here on warnings go to `later`; set any earlier, the reason for a failed opening would
    // not be kept in `first`.
    station.words->opening = false;
    opened.stations.push_back(std::move(station));
  }
  return opened;
}

}  // namespace gds
