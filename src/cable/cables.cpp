// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/cables.h"

#include <cctype>

#include "cable/no_cable_port.h"
#include "cable/sim_cable.h"
#include "cable/vcd_trace.h"
#include "core/word_list.h"
#include "isp/link.h"
#if defined(__EMSCRIPTEN__)
#include "cable/web_serial.h"
#else
#include "cable/tty_modem_lines.h"
#endif

namespace gds {

namespace {

// Every row, the default first. A web page cannot reach a parallel port, a
// USB adapter or a GPIO chip, but it can reach the serial adapter the user
// chooses on it.
constexpr const CableType* kRows[] = {
#if defined(__EMSCRIPTEN__)
    &kSimCable, &kWebSerialCable,
#else
    &kAutoCable, &kSimCable, &kPpdevCable, &kFtdiCable, &kSerialCable, &kGpioCable,
#endif
    &kNoCable,
};

// The value of `name`, or null when it is unset or empty.
const char* Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Got(const std::string& value) { return " (got \"" + value + "\")"; }

// The names of the rows that `has` picks, joined as a sentence lists them.
template <typename Has>
std::string NamesWhere(Has has, std::string_view last) {
  std::vector<std::string> names;
  for (const CableType& type : CableTypes()) {
    if (has(type)) names.emplace_back(type.name);
  }
  return JoinedList(names, last);
}

// "GDS_PARPORT0, GDS_PARPORT1, GDS_PARPORT2" as "GDS_PARPORT0..2": a run
// of names that count up in their last digit.
std::string NamedSettings(const std::vector<std::string>& names) {
  // With GDS_PARPORT0, 1 and 2, end stops at 3 and one entry, "GDS_PARPORT0..2", stands for all
  // three; i then moves on to end, so no name is listed twice.
  std::vector<std::string> runs;
  for (size_t i = 0; i < names.size();) {
    size_t end = i + 1;
    const std::string& first = names[i];
    // Compares with the run's first name, step places on: same length, same text before the last
    // character, and a last digit higher by step. A run therefore ends at 9, since a following 10
    // makes the name longer.
    const auto follows = [&](const std::string& next, size_t step) {
      return first.size() == next.size() && std::isdigit(static_cast<unsigned char>(first.back())) != 0 &&
             first.compare(0, first.size() - 1, next, 0, next.size() - 1) == 0 &&
             next.back() == static_cast<char>(first.back() + step);
    };
    while (end < names.size() && follows(names[end], end - i)) ++end;
    // Only three names or more are shortened. A run of two is written out in full, its second name
    // added by the next line.
    runs.push_back(end - i > 2 ? first + ".." + names[end - 1].back() : first);
    if (end - i == 2) runs.push_back(names[i + 1]);
    i = end;
  }
  return JoinedList(runs, ", ");
}

// These two belong to no row's settings, so the help and ParseCableEnvironment each handle them
// apart from the loop over the rows.
constexpr const char* kPinsVariable = "GDS_PINS";
constexpr const char* kTraceVariable = "GDS_TRACE";

}  // namespace

// Has no settings, pins, port or list of its own: the listing passes it over, and GDS_PINS is not
// read while auto is the choice. Being constant-initialised, it is ready even if CableTypes is
// first called during static initialisation.
constinit const CableType kAutoCable = {
    .kind = CableKind::Auto,
    .name = "auto",
    .summary = "the first parallel port whose cable answers its presence loop, else the simulated cable",
    .make = MakeAutoCable,
};

std::span<const CableType> CableTypes() {
  // Copied once from the rows, which are all constant: the table keeps
  // the span the callers walk.
  static const std::vector<CableType> table = [] {
    std::vector<CableType> rows;
    for (const CableType* row : kRows) rows.push_back(*row);
    return rows;
  }();
  // The vector is static and never changed after it is filled, so the span, and the references
  // CableTypeOf returns into it, stay valid while the program runs.
  return table;
}

const CableType& CableTypeOf(CableKind kind) {
  for (const CableType& type : CableTypes()) {
    if (type.kind == kind) return type;
  }
  // A kind with no row in this build, such as Ppdev in the browser, gets the default row, so
  // callers need no check for a missing one.
  return CableTypes().front();
}

std::string CableHelpLine(const CableType& type) {
  std::vector<std::string> names;
  for (const CableSetting& setting : type.settings) names.emplace_back(setting.variable);
  if (type.pins != nullptr) names.emplace_back(kPinsVariable);
  return std::string(type.summary) + (names.empty() ? "" : " (" + NamedSettings(names) + ")");
}

std::vector<CableSettingLine> CableSettingLines() {
  std::vector<std::string> names;
  // names is empty only at the first row, which puts "(default)" on the same row
  // ParseCableEnvironment starts from.
  for (const CableType& type : CableTypes()) names.push_back(type.name + std::string(names.empty() ? " (default)" : ""));
  std::vector<CableSettingLine> lines{{"GDS_CABLE", "the cable: " + JoinedList(names, " or ")}};
  for (const CableType& type : CableTypes()) {
    for (const CableSetting& setting : type.settings) lines.push_back({setting.variable, setting.help});
  }
  lines.push_back(
      {kPinsVariable, "the pin map of the " +
                          NamesWhere([](const CableType& type) { return type.pins != nullptr; }, " or ") + " cable"});
  lines.push_back({kTraceVariable, "record every access to the cable as a wire trace in this VCD file"});
  return lines;
}

std::string PortHelp() {
  std::vector<std::string> devices;
  for (const CableType& type : CableTypes()) {
    if (type.port.variable != nullptr) devices.emplace_back(type.port.device);
  }
  return "the device of the cable chosen: " + JoinedList(devices, " or ");
}

std::string PortCableNames() {
  return NamesWhere([](const CableType& type) { return type.port.variable != nullptr; }, " and ");
}

std::string ListedDevices() {
  std::vector<std::string> devices;
  for (const CableType& type : CableTypes()) {
    // A row with a list function must name its port.device as well, because a null pointer cannot
    // become a string here.
    if (type.list != nullptr) devices.emplace_back(type.port.device);
  }
  return JoinedList(devices, " or ");
}

PinMap PinsOf(const CableChoice& choice) {
  if (choice.pins) return *choice.pins;
  const CableType& type = CableTypeOf(choice.kind);
  return type.pins != nullptr ? type.pins().defaults : PinMap{};
}

Status ParseCableEnvironment(const EnvironmentLookup& lookup, CableChoice& choice) {
  // Starting from a blank choice keeps nothing of an earlier call. An early return below leaves
  // the choice partly filled, so it is usable only when the status is ok.
  choice = CableChoice{};
  choice.kind = CableTypes().front().kind;
  if (const char* cable = Value(lookup, "GDS_CABLE")) {
    const std::string value = cable;
    const CableType* found = nullptr;
    for (const CableType& type : CableTypes()) {
      if (value == type.name) found = &type;
    }
    if (found == nullptr) {
      return Status::Failed("GDS_CABLE must be " + NamesWhere([](const CableType&) { return true; }, " or ") +
                            Got(value));
    }
    choice.kind = found->kind;
  }
  for (const CableType& type : CableTypes()) {
    for (const CableSetting& setting : type.settings) {
      // Value turns an empty variable into null, which leaves the default in the choice. Where
      // empty_is_value is set, the plain lookup lets the empty text through to the row's reader.
      const char* value = setting.empty_is_value ? lookup(setting.variable) : Value(lookup, setting.variable);
      if (value == nullptr) continue;
      if (Status read = setting.read(value, choice); !read.ok()) return read;
    }
  }
  // A pin map means something only to the cable it is for.
  const CableType& type = CableTypeOf(choice.kind);
  // Needs the final kind, so it comes after GDS_CABLE is settled. For a cable without pins the
  // text is not even parsed, and a malformed map is no error there.
  if (const char* pins = Value(lookup, kPinsVariable); pins != nullptr && type.pins != nullptr) {
    PinMap map;
    // Parsed into a local map, so that choice.pins stays empty, meaning the default map, unless
    // the whole text was accepted.
    if (Status parsed = ParsePinMap(pins, type.pins(), map); !parsed.ok()) return parsed;
    choice.pins = map;
  }
  if (const char* trace = Value(lookup, kTraceVariable)) choice.trace_path = trace;
  return Status{};
}

std::unique_ptr<Cable> MakeAutoCable(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                      const CableSeams& seams) {
#if !defined(__EMSCRIPTEN__)
  // Unasked, a port that is not there is no fault.
  std::array<PpdevDevice, 3> parports = choice.parports;
  // Set on a copy, as the choice is const and its first port is not optional by default.
  for (PpdevDevice& device : parports) device.optional = true;
  auto ppdev = std::make_unique<PpdevPort>(parports, warn, seams.ppdev);
  // The link only borrows the port and the clock; ppdev keeps ownership and is handed to the
  // caller when the probe succeeds.
  IspLink link{ppdev.get(), &time};
  if (ProbeCable(link)) return ppdev;
#endif
  // Gets the same choice, so the simulated chip's settings count under auto too.
  return kSimCable.make(choice, time, warn, seams);
}

const char* CableNameMade(const CableChoice& choice, const Cable& made) {
  if (choice.kind != CableKind::Auto) return CableTypeOf(choice.kind).name;
  const Cable* cable = &made;
  // The recorder hides the backend's type. Without looking inside it, a traced parallel port would
  // be reported as "sim".
  if (const auto* trace = dynamic_cast<const VcdTracePort*>(cable)) cable = &trace->Inner();
#if !defined(__EMSCRIPTEN__)
  if (dynamic_cast<const PpdevPort*>(cable) != nullptr) return CableTypeOf(CableKind::Ppdev).name;
#endif
  // MakeAutoCable returns either a PpdevPort or what the simulated row makes, so anything else
  // here is the simulated cable.
  return CableTypeOf(CableKind::Sim).name;
}

std::unique_ptr<Cable> MakeCableOn(const CableSeams& seams, const CableChoice& choice, Timebase& time,
                                    const CableWarning& warn) {
  // Called without a null check: every row in the table must set make. The recorder is added
  // afterwards, so the auto rule's probing of the parallel ports is not in the trace.
  std::unique_ptr<Cable> cable = CableTypeOf(choice.kind).make(choice, time, warn, seams);
  if (choice.trace_path.empty()) return cable;
  return WithWireTrace(std::move(cable), time, choice.trace_path, warn);
}

std::unique_ptr<Cable> MakeCable(const CableChoice& choice, Timebase& time, const CableWarning& warn) {
  // The empty seams are a temporary that ends with this statement, so a backend that outlives the
  // call must copy what it needs from them, not keep a reference.
  return MakeCableOn(CableSeams{}, choice, time, warn);
}

}  // namespace gds
