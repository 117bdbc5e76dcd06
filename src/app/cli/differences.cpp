// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/differences.h"

#include <cstdio>

#include "core/design_text.h"
#include "core/device.h"

namespace gds {

namespace {

// An unknown type falls back to the first known device, so that a difference can still be worded.
// The device list must not be empty.
const Device& DeviceFor(int16_t device_type) {
  const Device* device = DeviceOfType(device_type);
  return device != nullptr ? *device : Devices().front();
}

// Only the low byte counts: 7 gives "07", and -1 gives "FF". The mask also keeps the text within
// the buffer.
std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

}  // namespace

// Side 0 is A and any other value is B. The device type is not used, and the pin index is shown
// from 0, as it is stored.
std::string PinLabel(int16_t, int side, int pin) { return std::string(side == 0 ? "A" : "B") + std::to_string(pin); }

std::string PinNumberOf(int16_t device_type, int side, int pin) {
  const Device& device = DeviceFor(device_type);
  // The table holds all of side 0's numbers, then side 1's: with 10 pins per side, pin 3 of side 1
  // is entry 13. Numbers may be padded with spaces in front, which are removed below.
  std::string number = device.pin_numbers[side * device.PinsPerSide() + pin];
  while (!number.empty() && number.front() == ' ') number.erase(0, 1);
  return number;
}

// Sets the mode on pin A0 of an empty design, writes that design as text and takes the last word
// of A0's line, so the words cannot drift from the text form's. The line's key and its mode coming
// last are what this depends on.
std::string ModeWord(int mode) {
  // The text form's own words, from its pin line ("pin  1 A0  buffer").
  Design design;
  ClearDesign(design);
  design.PinModes[0][0] = static_cast<uint8_t>(mode);
  for (const DesignTextLine& line : DesignTextLines(design)) {
    if (line.key == "pin A0") return line.text.substr(line.text.rfind(' ') + 1);
  }
  // Reached only when the text has no line for A0; the number then stands in for the word.
  return std::to_string(mode);
}

// Only 0 connects. Any value but 0 and 1 is open too, but shows its number, so that two cells that
// differ only in the stored byte do not read alike.
std::string CrossingWord(int cell) {
  if (cell == 0) return "connected";
  if (cell == 1) return "open";
  return "open (" + std::to_string(cell) + ")";  // kept as the file holds it
}

std::string IdCharacterWord(int byte) {
  // The quote and the backslash are escaped as well, so that the quoted form has one reading: 0x27
  // becomes '\x27' (27).
  const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\'' && byte != '\\';
  return (plain ? "'" + std::string(1, static_cast<char>(byte)) + "'" : "'\\x" + Hex(byte) + "'") + " (" + Hex(byte) +
         ")";
}

// Which fields of `change` have a meaning depends on its kind: `pin` is a pin for a crossing or a
// mode, but an index into the ID for the two ID kinds.
std::string ChangeLine(int16_t device_type, const DesignChange& change, const std::string& a_name,
                       const std::string& b_name) {
  auto both = [&](const std::string& a, const std::string& b) { return a + " " + a_name + ", " + b + " " + b_name; };
  switch (change.kind) {
    case ChangeKind::Device:
      return "device: " + both(DeviceName(static_cast<uint8_t>(change.a)), DeviceName(static_cast<uint8_t>(change.b)));
    case ChangeKind::Crossing:
      return "crossing " + PinLabel(device_type, 0, change.pin) + " (pin " + PinNumberOf(device_type, 0, change.pin) +
             ") x " + PinLabel(device_type, 1, change.column) + " (pin " +
             PinNumberOf(device_type, 1, change.column) + "): " + both(CrossingWord(change.a), CrossingWord(change.b));
    case ChangeKind::PinMode:
      return "pin " + PinNumberOf(device_type, change.side, change.pin) + " " +
             PinLabel(device_type, change.side, change.pin) + ": " + both(ModeWord(change.a), ModeWord(change.b));
    case ChangeKind::IdCharacter:
      return "ID character " + std::to_string(change.pin + 1) + ": " +
             both(IdCharacterWord(change.a), IdCharacterWord(change.b));
    // Bit 10 reads "ID bit 10 (character 2, bit 2)": characters are counted from 1, bits from 0.
    case ChangeKind::IdBit:
      return "ID bit " + std::to_string(change.pin) + " (character " + std::to_string(change.pin / 8 + 1) + ", bit " +
             std::to_string(change.pin % 8) + "): " + both(std::to_string(change.a), std::to_string(change.b));
    // Breaks out to the return below, which gives the function a result for any kind without a
    // case of its own.
    case ChangeKind::Cell:
      break;
  }
  return "row " + std::to_string(change.row) + ", cell " + std::to_string(change.cell) +
         " (outside the design): " + both(std::to_string(change.a), std::to_string(change.b));
}

nlohmann::json ChangeJson(int16_t device_type, const DesignChange& change, const char* a_key, const char* b_key) {
  auto pin = [device_type](int side, int index) {
    // std::stoi makes the pin a JSON number; it throws when the pin's text is not numeric.
    return nlohmann::json{{"label", PinLabel(device_type, side, index)},
                          {"pin", std::stoi(PinNumberOf(device_type, side, index))}};
  };
  switch (change.kind) {
    case ChangeKind::Device:
      return {{"kind", "device"},
              {a_key, DeviceName(static_cast<uint8_t>(change.a))},
              {b_key, DeviceName(static_cast<uint8_t>(change.b))}};
    // Each side is given as a word and as its raw byte, under keys made from the caller's: "a" and
    // "a_byte".
    case ChangeKind::Crossing:
      return {{"kind", "crossing"},
              {"left", pin(0, change.pin)},
              {"bottom", pin(1, change.column)},
              {a_key, CrossingWord(change.a)},
              {b_key, CrossingWord(change.b)},
              {std::string(a_key) + "_byte", change.a},
              {std::string(b_key) + "_byte", change.b}};
    case ChangeKind::PinMode: {
      // Starts from the pin's own object, so "label" and "pin" stand at the top level here, while
      // a crossing nests them under "left" and "bottom".
      nlohmann::json object = pin(change.side, change.pin);
      object["kind"] = "pin";
      object[a_key] = ModeWord(change.a);
      object[b_key] = ModeWord(change.b);
      return object;
    }
    case ChangeKind::IdCharacter:
      // Counted from 0 with plain byte values, unlike the text line, which counts characters from
      // 1.
      return {{"kind", "id"}, {"character", change.pin}, {a_key, change.a}, {b_key, change.b}};
    case ChangeKind::IdBit:
      return {{"kind", "idbit"}, {"bit", change.pin}, {a_key, change.a}, {b_key, change.b}};
    case ChangeKind::Cell:
      break;
  }
  return {{"kind", "cell"}, {"row", change.row}, {"cell", change.cell}, {a_key, change.a}, {b_key, change.b}};
}

}  // namespace gds
