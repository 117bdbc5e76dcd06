// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/pin_map.h"

#include <cctype>
#include <charconv>

namespace gds {

namespace {

// Turns a wiring text into a checked PinMap, and line states into pin levels and back. A backend's
// PinSet supplies the pin names and a default map; ParsePinMap starts from that map, lays the
// named entries over it and then checks the result as a whole. PinLevel and SampleFromPins apply
// the map's inversions, one towards the pins and one from them. PinLabel and FormatPinMap go from
// numbers back to text. No state is kept between calls.
PinChoice Pin(int pin, bool inverted = false) { return {pin, inverted}; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The result is a view into the caller's text, so it lasts only as long as that text does.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Works by index alone because the driven lines come first in Line, before sense_in and reply.
bool IsDriven(int line) { return line < kDrivenLineCount; }

// The pin `name` stands for, with its directions; false when there is none.
bool FindPin(const PinSet& pins, std::string_view name, PinName& found) {
  for (const PinName& candidate : pins.names) {
    if (SameText(candidate.name, name)) {
      found = candidate;
      return true;
    }
  }
  int number = -1;
  const char* end = name.data() + name.size();
  // The whole name must be a number: "17x" stops before the end and is refused. On overflow
  // from_chars leaves `number` untouched, so the initial -1 fails the range check.
  if (pins.numbered > 0 && !name.empty() && std::from_chars(name.data(), end, number).ptr == end && number >= 0 &&
      number < pins.numbered) {
    // A numbered pin has no name pointer, so messages must go through PinLabel rather than read
    // `name`.
    found = PinName{nullptr, number, true, true};
    return true;
  }
  return false;
}

std::string KnownPins(const PinSet& pins) {
  if (pins.numbered > 0) return "line offsets 0.." + std::to_string(pins.numbered - 1);
  std::string list;
  for (const PinName& name : pins.names) list += (list.empty() ? "" : " ") + std::string(name.name);
  return list;
}

std::string LineList() {
  std::string list;
  for (const char* name : kLineNames) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

Status Refuse(const std::string& why) { return Status::Failed("GDS_PINS: " + why); }

}  // namespace

PinSet FtdiPins() {
  PinSet pins{"ftdi", {}, 0, {}};
  constexpr const char* kBits[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
  constexpr const char* kUart[8] = {"TXD", "RXD", "RTS", "CTS", "DTR", "DSR", "DCD", "RI"};
  for (int bit = 0; bit < 8; ++bit) pins.names.push_back({kBits[bit], bit, true, true});
  // Added after the D names, so PinLabel finds those first: a pin given as TXD is reported as D0.
  for (int bit = 0; bit < 8; ++bit) pins.names.push_back({kUart[bit], bit, true, true});
  pins.defaults.lines = {Pin(0), Pin(1), Pin(2), Pin(3), Pin(4), Pin(5)};
  return pins;
}

PinSet SerialPins() {
  PinSet pins{"serial",
              {{"DTR", kSerialDtr, true, false},
               {"RTS", kSerialRts, true, false},
               {"TXD", kSerialTxd, true, false},
               {"CTS", kSerialCts, false, true},
               {"DSR", kSerialDsr, false, true},
               {"DCD", kSerialDcd, false, true},
               {"CD", kSerialDcd, false, true},
               {"RI", kSerialRi, false, true}},
              0,
              {}};
  // The two unwired entries are sense_out and sense_in; they pass ParsePinMap's final check only
  // because sense_loop is set below.
  pins.defaults.lines = {Pin(kSerialDtr), Pin(kSerialRts), Pin(kSerialTxd), Pin(kNoPin), Pin(kNoPin), Pin(kSerialCts)};
  pins.defaults.sense_loop = true;
  return pins;
}

PinSet GpioPins() {
  PinSet pins{"gpio", {}, kGpioLinesMax, {}};
  pins.defaults.lines = {Pin(17), Pin(27), Pin(22), Pin(23), Pin(24), Pin(25)};
  return pins;
}

std::string PinLabel(const PinSet& pins, int pin) {
  for (const PinName& name : pins.names) {
    if (name.pin == pin) return name.name;
  }
  return std::to_string(pin);
}

// The text can be parsed again with the same PinSet; the serial defaults give
// "data=DTR,clock=RTS,mode=TXD,sense_out=none,sense_in=loop,reply=CTS".
std::string FormatPinMap(const PinMap& map, const PinSet& pins) {
  std::string text;
  for (int line = 0; line < kLineCount; ++line) {
    const PinChoice& choice = map.lines[line];
    std::string value;
    if (line == static_cast<int>(Line::SenseIn) && map.sense_loop) {
      value = "loop";
    } else if (choice.pin == kNoPin) {
      value = "none";
    } else {
      value = (choice.inverted ? "~" : "") + PinLabel(pins, choice.pin);
    }
    text += (text.empty() ? "" : ",") + std::string(kLineNames[line]) + "=" + value;
  }
  return text;
}

Status ParsePinMap(std::string_view text, const PinSet& pins, PinMap& map) {
  // Written before anything is checked: empty text yields the defaults, and after a refusal `map`
  // may hold some of the entries, so use it only when the status is ok.
  map = pins.defaults;
  bool named[kLineCount] = {};
  while (!Trimmed(text).empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = Trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Lets stray commas through, as in "data=D0,,clock=D1".
    if (entry.empty()) continue;
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      return Refuse("\"" + std::string(entry) + "\" is not line=pin, e.g. data=D0");
    }
    const std::string_view line_name = Trimmed(entry.substr(0, equals));
    std::string_view value = Trimmed(entry.substr(equals + 1));
    int line = 0;
    while (line < kLineCount && !SameText(kLineNames[line], line_name)) ++line;
    if (line == kLineCount) {
      return Refuse("there is no line \"" + std::string(line_name) + "\"; the lines are " + LineList());
    }
    if (named[line]) return Refuse(std::string(kLineNames[line]) + " is given twice");
    named[line] = true;
    const bool is_sense_in = line == static_cast<int>(Line::SenseIn);
    if (SameText(value, "loop")) {
      if (!is_sense_in) return Refuse("only sense_in can be loop (got " + std::string(kLineNames[line]) + "=loop)");
      map.sense_loop = true;
      // Frees the default sense_in pin for another line: with the FTDI pins,
      // "sense_in=loop,reply=D4" is accepted.
      map.lines[line] = PinChoice{};
      continue;
    }
    if (SameText(value, "none")) {
      // Whether the loop is there to allow this is settled after the last entry, since
      // sense_in=loop may come later in the text.
      if (line != static_cast<int>(Line::SenseOut)) {
        return Refuse("only sense_out can be none (got " + std::string(kLineNames[line]) + "=none)");
      }
      map.lines[line] = PinChoice{};
      continue;
    }
    // A real pin ends a default loop, and sense_out then needs a pin too: "sense_in=DSR" alone is
    // refused for the serial pins.
    if (is_sense_in) map.sense_loop = false;
    // Comes after the loop and none tests, so "~loop" is looked up as a pin name. A lone "~"
    // leaves an empty name, which FindPin does not match.
    const bool inverted = !value.empty() && value.front() == '~';
    if (inverted) value = Trimmed(value.substr(1));
    PinName pin{};
    if (!FindPin(pins, value, pin)) {
      return Refuse(std::string(pins.backend) + " has no pin \"" + std::string(value) + "\" (for " +
                    kLineNames[line] + "); its pins: " + KnownPins(pins));
    }
    const std::string label = PinLabel(pins, pin.pin);
    if (IsDriven(line) && !pin.output) {
      return Refuse(label + " is an input of the " + pins.backend + " cable: it cannot drive " + kLineNames[line]);
    }
    if (!IsDriven(line) && !pin.input) {
      return Refuse(label + " is an output of the " + pins.backend + " cable: it cannot be read as " +
                    kLineNames[line]);
    }
    map.lines[line] = PinChoice{pin.pin, inverted};
  }
  // Checked on the whole map: a pin moved onto one that a default line
  // still holds is as wrong as a pin named twice.
  for (int a = 0; a < kLineCount; ++a) {
    for (int b = a + 1; b < kLineCount; ++b) {
      // With the FTDI pins "data=D1" fails here, because clock still holds D1 by default, while
      // the swap "data=D1,clock=D0" passes. Unwired lines are left out, as two of them share
      // kNoPin.
      if (map.lines[a].pin != kNoPin && map.lines[a].pin == map.lines[b].pin) {
        return Refuse(PinLabel(pins, map.lines[a].pin) + " is given to both " + kLineNames[a] + " and " +
                      kLineNames[b]);
      }
    }
  }
  for (int line = 0; line < kLineCount; ++line) {
    const bool may_be_unwired = (line == static_cast<int>(Line::SenseOut) && map.sense_loop) ||
                                (line == static_cast<int>(Line::SenseIn) && map.sense_loop);
    if (map.lines[line].pin == kNoPin && !may_be_unwired) {
      return Refuse(std::string(kLineNames[line]) + " needs a pin" +
                    (line == static_cast<int>(Line::SenseOut) ? " unless sense_in=loop" : ""));
    }
  }
  return Status{};
}

uint8_t PinLevel(const PinMap& map, Line line, bool high) {
  // Inversion is an exclusive or: a high line gives 1 straight and 0 inverted, a low line the
  // reverse.
  return high != map[line].inverted ? 1 : 0;
}

LineSample SampleFromPins(const PinMap& map, bool sense_out, uint8_t sense_in_level, uint8_t reply_level) {
  LineSample sample;
  // With the loop, sense_in_level and the inversion are ignored and the line's own state is
  // returned. Otherwise the inversion is undone, so level 1 on an inverted pin reads as low.
  sample.sense_in = map.sense_loop ? sense_out : (sense_in_level != 0) != map[Line::SenseIn].inverted;
  sample.reply = (reply_level != 0) != map[Line::Reply].inverted;
  return sample;
}

}  // namespace gds
