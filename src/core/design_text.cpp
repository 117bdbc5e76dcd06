// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design_text.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "core/device.h"

namespace gds {
namespace {

// Turns a Design into the line-per-fact text form and back. For writing, one walk over the design
// hands a key and a finished line to a visitor, and both the line list and the full text come from
// that walk. For reading, the text is cut into lines, each line into tokens, and each line with
// tokens goes to a Parser that must be finished once after the last. The parser fills a scratch
// design, which replaces the caller's only when everything has passed. Both directions use the
// same device table, pin labels and mode names, so a change to the written form needs the matching
// change in the parser.
constexpr const char* kSideLetters = "AB";

// The cast to unsigned char matters: std::tolower is undefined for a negative value, which a byte
// above 0x7F becomes where char is signed.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Strips spaces only. The device table pads single-digit pin numbers (" 1"), and FindPin could not
// match the token "1" without this.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// A byte that is no PinMode is programmed as an open pin.
const char* ModeName(uint8_t mode) { return kPinModeNames[mode <= pmWire ? mode : uint8_t{pmOpen}].text; }

// The modes as the text form writes them, joined by `separator`.
std::string ModeNames(std::string_view separator) {
  std::string names;
  for (const PinModeName& name : kPinModeNames) names += (names.empty() ? "" : std::string(separator)) + name.text;
  return names;
}

// `side` must be 0 or 1, as it indexes the two letters; side 1, pin 10 gives "B10".
std::string Label(int side, int pin) { return kSideLetters[side] + std::to_string(pin); }

// The package pin number of a pin, as the editor labels it ("1", "28").
std::string PinNumber(const Device& device, int side, int pin) {
  // The table holds the left side's numbers and then the bottom's, so the step between sides is
  // this chip's own pin count. On the ispGDS14, side 1 and pin 2 give index 1 * 7 + 2 = 9, which
  // is "18".
  return Trimmed(device.pin_numbers[side * device.PinsPerSide() + pin]);
}

// Character `k` takes the eight IdBits entries from 8 * k, so k = 1 covers bits 8 to 15.
uint8_t IdByte(const Design& design, int k) { return PackBits(&design.IdBits[8 * k]); }

std::string Hex(uint8_t byte) {
  // Two digits and the terminating zero that snprintf writes.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The ID characters between double quotes; a quote, a backslash and any
// byte that is not printable ASCII are escaped, so the line stays one line.
std::string QuotedId(const Design& design) {
  std::string text = "\"";
  for (int k = 0; k < kIdCharacters; ++k) {
    const uint8_t c = IdByte(design, k);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      // Two digits are written even for small values, because Tokenize takes exactly two after \x:
      // byte 01 followed by the character A becomes \x01A and reads back as those two bytes.
      text += "\\x" + Hex(c);
    }
  }
  return text + "\"";
}

// A DeviceType that is not in the table is treated as the first row, so the writer has a pin count
// and a name to work with. A design of size 0 is thus written as an ispGDS22.
const Device& DeviceOf(const Design& design) {
  const Device* device = DeviceOfType(design.DeviceType);
  return device != nullptr ? *device : Devices().front();
}

// Every fact of a design in the text form's order, for the chip's pins:
// `visit(key, line)`, skipping the facts without a line (an open crossing,
// a plain ID bit).
template <typename Visit>
void ForEachLine(const Design& design, Visit visit) {
  const Device& device = DeviceOf(design);
  const int n = device.PinsPerSide();
  visit("device", std::string("device ") + device.name);
  std::string id = "id " + QuotedId(design);
  // The hex bytes follow the quoted form even when all are printable. IdLine refuses an id line
  // whose two forms disagree, so whoever edits one by hand must change the other too or remove it.
  for (int k = 0; k < kIdCharacters; ++k) id += " " + Hex(IdByte(design, k));
  visit("id", id);
  for (int side = 0; side < kSides; ++side) {
    for (int pin = 0; pin < n; ++pin) {
      char text[64];
      // The widths keep the modes in one column: the number is right-aligned to two places and the
      // label padded to three.
      std::snprintf(text, sizeof text, "pin %2s %-3s %s", PinNumber(device, side, pin).c_str(),
                    Label(side, pin).c_str(), ModeName(design.PinModes[side][pin]));
      visit("pin " + Label(side, pin), std::string(text));
    }
  }
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      // A crossing is open at 1 and joined at 0. Matrix[0][3] = 0 gives "connect A0 B3", a 1 there
      // gives no line, and Matrix[1][2] = 7 gives "cell A1 B2 7", which keeps the odd byte.
      const uint8_t cell = design.Matrix[row][column];
      const std::string pins = Label(0, row) + " " + Label(1, column);
      if (cell != 1) visit("crossing " + pins, cell == 0 ? "connect " + pins : "cell " + pins + " " + std::to_string(cell));
    }
  }
  for (int bit = 0; bit < kIdBitCount; ++bit) {
    // Values 0 and 1 are fully told by the hex bytes of the id line. A larger one would come back
    // as a plain bit, so it gets a line of its own.
    const uint8_t value = design.IdBits[bit];
    if (value > 1) visit("idbit " + std::to_string(bit), "idbit " + std::to_string(bit) + " " + std::to_string(value));
  }
}

// --- reading

struct Token {
  // The text has its escapes already resolved. `quoted` keeps a string apart from a bare word:
  // Line takes no quoted token as a keyword, and IdLine takes only a quoted one as the ID
  // characters. An empty string in quotes is still a token.
  std::string text;
  bool quoted = false;
};

// Splits line `number` into words and one kind of quoted string; '#'
// outside quotes ends the line. What was expected, when it cannot.
std::optional<DesignTextError> Tokenize(int number, std::string_view line, std::vector<Token>& tokens) {
  const auto expected = [number](std::string what) { return DesignTextError{number, std::move(what)}; };
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      for (;;) {
        if (i >= line.size()) return expected("expected the closing \" of the ID characters");
        const char q = line[i++];
        if (q == '"') break;
        if (q != '\\') {
          token.text += q;
          continue;
        }
        // The backslash may be the last character of the line, so the end is checked again before
        // reading on.
        if (i >= line.size()) return expected("expected a character after \\");
        const char e = line[i++];
        if (e == '"' || e == '\\') {
          token.text += e;
        } else if (e == 'x' && i + 2 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
          // Both digits were checked just above, so std::stoi cannot throw and the value stays
          // within 0..FF. Only two are consumed: \x411 is the byte 41 followed by the character 1.
          token.text += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
          i += 2;
        } else {
          return expected("expected \\\", \\\\ or \\x and two hex digits in the ID characters");
        }
      }
    } else {
      // The first character is no space, '#' or quote, so at least one is consumed and the outer
      // loop moves on. A word also ends at '#' or a quote without a space: A0#note gives A0, and
      // id"ABCD" gives two tokens.
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#' &&
             line[i] != '"') {
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return std::nullopt;
}

// Guards the std::stoi calls, which throw when no digits are found. Empty text, signs and spaces
// are all refused.
bool AllDigits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (base == 10 ? !std::isdigit(u) : !std::isxdigit(u)) return false;
  }
  return true;
}

// A number 0..limit, decimal or 0x hex.
std::optional<int> Number(std::string_view text, int limit) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // At most four digits, counted after any 0x, keep std::stoi far from overflow: 0007 is accepted,
  // 00007 is not. A bare "0x" keeps base 10 and fails on its x.
  if (!AllDigits(text, base) || text.size() > 4) return std::nullopt;
  const int value = std::stoi(std::string(text), nullptr, base);
  if (value > limit) return std::nullopt;
  return value;
}

// An ID byte: two hex digits (one will do), with or without 0x.
std::optional<uint8_t> HexByte(std::string_view text) {
  // The base is 16 with or without the prefix, unlike Number: "41" is 65 here and 41 there.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() > 2 || !AllDigits(text, 16)) return std::nullopt;
  return static_cast<uint8_t>(std::stoi(std::string(text), nullptr, 16));
}

// Indexes PinModes[side][pin] directly; side 0 is the left, side 1 the bottom.
struct PinRef {
  int side = 0;
  int pin = 0;
};

// Accepts a label in any letter case or the exact package number; the two cannot clash, since a
// label starts with a letter. Only the chip's own pins are tried: on the ispGDS18, which has nine
// per side, A8 is found and A9 is not. Numbers are compared as text, so "01" does not name pin 1.
std::optional<PinRef> FindPin(const Device& device, std::string_view token) {
  const int n = device.PinsPerSide();
  const std::string lower = Lower(token);
  for (int side = 0; side < kSides; ++side) {
    for (int pin = 0; pin < n; ++pin) {
      if (lower == Lower(Label(side, pin)) || token == PinNumber(device, side, pin)) return PinRef{side, pin};
    }
  }
  return std::nullopt;
}

std::string PinsOf(const Device& device) {
  const std::string last = std::to_string(device.PinsPerSide() - 1);
  return std::string("a pin of the ") + device.name + " (A0..A" + last + ", B0..B" + last + " or its pin numbers)";
}

// A token as a message quotes it: at most 60 characters, then "…", so
// that a file's megabyte of rubbish is not echoed whole. Cut where a
// character starts.
std::string Quoted(const std::string& text) {
  constexpr size_t kShownCharacters = 60;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the bytes 10xxxxxx continue a character, so they are not counted. The cut falls
    // where the 61st character starts; a token of exactly 60 is shown whole, however many bytes it
    // takes.
    const bool starts = (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
    if (starts && characters++ == kShownCharacters) return "\"" + text.substr(0, i) + "\xE2\x80\xA6\"";
  }
  return "\"" + text + "\"";
}

std::string Got(const Token& token) { return ", got " + Quoted(token.text); }

// Built on a cleared design, then given Line for each line in file order and Finish once at the
// end. The first false ends the reading: `error_` then says why, and the design may be partly
// filled, so it should not be the caller's own. ID bytes are held back until Finish, because id
// and idbit lines may come in either order.
class Parser {
 public:
  explicit Parser(Design& design) : design_(design) {}

  // Reads one line's tokens; false with error_ set when they are wrong.
  bool Line(int number, const std::vector<Token>& tokens) {
    // Set before anything can fail, as Fail and Once both take the line number from here.
    line_ = number;
    // `tokens` must not be empty; ParseDesignText skips blank and comment lines for this reason.
    const Token& first = tokens.front();
    const std::string keyword = first.quoted ? std::string() : Lower(first.text);
    const std::vector<Token> args(tokens.begin() + 1, tokens.end());
    if (keyword == "device") return DeviceLine(args);
    if (keyword != "id" && keyword != "pin" && keyword != "connect" && keyword != "cell" && keyword != "idbit") {
      return Fail("expected device, id, pin, connect, cell or idbit" + Got(first));
    }
    // Pin names can only be resolved once the chip is known, so a device line has to come first,
    // even before id and idbit lines.
    if (device_ == nullptr) {
      return Fail("expected the device line (device " + DeviceNames(" or ") + ") before the first " + keyword);
    }
    if (keyword == "id") return IdLine(args);
    if (keyword == "pin") return PinLine(args);
    if (keyword == "idbit") return IdBitLine(args);
    return CrossingLine(keyword, args);
  }

  // Checks that hold between lines. False with error_ set.
  bool Finish() {
    if (device_ == nullptr) {
      // No single line is to blame for a missing device, so the error carries 0, which is no
      // line's number.
      line_ = 0;
      return Fail("expected the device line (device " + DeviceNames(" or ") + ")");
    }
    // An idbit byte other than 0 must have its bit set in the ID bytes, and a 0 must have it
    // clear. "idbit 14 2" concerns bit 6 of ID byte 1: 42 has it set and agrees, 02 does not.
    // Without an id line the bytes are zero, so any idbit line with a nonzero byte is refused.
    for (const auto& [bit, at] : id_bit_lines_) {
      const bool set = ((id_bytes_[bit / 8] >> (bit % 8)) & 1) != 0;
      if (set == (design_.IdBits[bit] != 0)) continue;
      line_ = at;
      return Fail("idbit " + std::to_string(bit) + " is " + std::to_string(design_.IdBits[bit]) + ", but bit " +
                  std::to_string(bit % 8) + " of ID byte " + std::to_string(bit / 8) + " (" +
                  Hex(id_bytes_[bit / 8]) + ") is " + (set ? "set" : "clear"));
    }
    // Bits with an idbit line keep their own byte; the others are unpacked lowest bit first, so 41
    // in ID byte 0 sets bits 0 and 6.
    for (int bit = 0; bit < kIdBitCount; ++bit) {
      if (id_bit_lines_.count(bit) == 0) design_.IdBits[bit] = (id_bytes_[bit / 8] >> (bit % 8)) & 1;
    }
    return true;
  }

  DesignTextError error_;

 private:
  // Returns false in every case, so a caller can report and leave in one statement.
  bool Fail(std::string message) {
    error_ = {line_, std::move(message)};
    return false;
  }

  // A second line about the same thing is a mistake worth a word: which
  // of the two was meant cannot be told.
  bool Once(const std::string& key) {
    // emplace leaves an existing entry alone, so on a repeat `at` still points to the earlier
    // line's number.
    const auto [at, fresh] = seen_.emplace(key, line_);
    if (fresh) return true;
    return Fail(key + " is already given on line " + std::to_string(at->second));
  }

  bool DeviceLine(const std::vector<Token>& args) {
    const std::string names = DeviceNames(", ");
    if (args.size() != 1) return Fail("expected one device after device: " + names);
    // A repeat is refused even if it names the same chip. The chip therefore cannot change after
    // pins have been resolved against it.
    if (!Once("the device")) return false;
    for (const Device& device : Devices()) {
      if (Lower(args[0].text) == Lower(device.name) || args[0].text == std::to_string(device.device_type)) {
        // The loop runs by reference, so this points into the static device table and not at a
        // temporary.
        device_ = &device;
        design_.DeviceType = device.device_type;
        return true;
      }
    }
    return Fail("expected a device: " + names + Got(args[0]));
  }

  bool IdLine(const std::vector<Token>& args) {
    if (!Once("the id")) return false;
    // Index of the first hex byte: 1 after a quoted string, 0 without one.
    size_t at = 0;
    std::optional<std::string> characters;
    if (at < args.size() && args[at].quoted) characters = args[at++].text;
    if (characters && characters->size() != static_cast<size_t>(kIdCharacters)) {
      return Fail("expected four ID characters between the quotes, got " + std::to_string(characters->size()));
    }
    const size_t bytes = args.size() - at;
    if ((bytes != 0 && bytes != static_cast<size_t>(kIdCharacters)) || (bytes == 0 && !characters)) {
      return Fail("expected the ID as four characters in quotes, four hex bytes, or both");
    }
    for (int k = 0; k < kIdCharacters; ++k) {
      if (characters) id_bytes_[k] = static_cast<uint8_t>((*characters)[k]);
      if (bytes == 0) continue;
      const std::optional<uint8_t> byte = HexByte(args[at + k].text);
      if (!byte) return Fail("expected an ID byte in hex (00..FF)" + Got(args[at + k]));
      // With both forms given they must match byte for byte: "ABCD" 41 42 43 45 fails at character
      // 3, 44 against 45.
      if (characters && *byte != id_bytes_[k]) {
        return Fail("ID character " + std::to_string(k) + " is " + Hex(id_bytes_[k]) + " but its byte says " +
                    Hex(*byte));
      }
      id_bytes_[k] = *byte;
    }
    return true;
  }

  bool PinLine(const std::vector<Token>& args) {
    if (args.size() < 2 || args.size() > 3) return Fail("expected pin, its number and/or label, and its mode");
    std::optional<PinRef> pin;
    // The last argument is the mode, so this covers the one or two names before it, in either
    // order. Two names must mean the same pin: on the ispGDS22, 28 and B0 agree, 28 and B1 do not.
    // At least one name is present, so `pin` is set once the loop ends.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      const std::optional<PinRef> named = FindPin(*device_, args[i].text);
      if (!named) return Fail("expected " + PinsOf(*device_) + Got(args[i]));
      if (pin && (pin->side != named->side || pin->pin != named->pin)) {
        return Fail("pin " + args[0].text + " is " + Label(pin->side, pin->pin) + " on the " + device_->name +
                    ", not " + args[i].text);
      }
      pin = named;
    }
    // The key uses the resolved label, so "pin 1 open" and "pin A0 gnd" count as the same pin
    // given twice.
    if (!Once("pin " + Label(pin->side, pin->pin))) return false;
    const std::string mode = Lower(args.back().text);
    // The position in kPinModeNames is the byte stored, and ModeName indexes the same table by
    // that byte, so reordering the table changes what is stored.
    for (int m = 0; m < kPinModeCount; ++m) {
      if (mode == kPinModeNames[m].text) {
        design_.PinModes[pin->side][pin->pin] = static_cast<uint8_t>(m);
        return true;
      }
    }
    return Fail("expected a pin mode (" + ModeNames(", ") + ")" + Got(args.back()));
  }

  bool CrossingLine(const std::string& keyword, const std::vector<Token>& args) {
    const bool connect = keyword == "connect";
    if (args.size() != (connect ? 2u : 3u)) {
      return Fail(connect ? "expected connect, a left pin and a bottom pin"
                          : "expected cell, a left pin, a bottom pin and the cell's byte (0..255)");
    }
    std::optional<PinRef> pins[2];
    for (int i = 0; i < 2; ++i) {
      pins[i] = FindPin(*device_, args[i].text);
      if (!pins[i]) return Fail("expected " + PinsOf(*device_) + Got(args[i]));
    }
    if (pins[0]->side == pins[1]->side) {
      return Fail("expected a left pin (A) and a bottom pin (B), got " + Quoted(args[0].text) + " and " +
                  Quoted(args[1].text));
    }
    // The two pins may come in either order: "connect B3 A0" is the same as "connect A0 B3".
    const PinRef left = pins[0]->side == 0 ? *pins[0] : *pins[1];
    const PinRef bottom = pins[0]->side == 0 ? *pins[1] : *pins[0];
    // Stays 0 for connect, the byte of a joined crossing; "cell A0 B3 0" therefore has the same
    // effect.
    int value = 0;
    if (!connect) {
      const std::optional<int> byte = Number(args[2].text, 255);
      if (!byte) return Fail("expected the cell's byte (0..255)" + Got(args[2]));
      value = *byte;
    }
    // connect and cell share this key, so one of each on the same crossing is refused as a repeat.
    if (!Once("the crossing " + Label(0, left.pin) + " " + Label(1, bottom.pin))) return false;
    design_.Matrix[left.pin][bottom.pin] = static_cast<uint8_t>(value);
    return true;
  }

  bool IdBitLine(const std::vector<Token>& args) {
    if (args.size() != 2) return Fail("expected idbit, the bit (0..31) and its byte (0..255)");
    const std::optional<int> bit = Number(args[0].text, kIdBitCount - 1);
    if (!bit) return Fail("expected an ID bit (0..31)" + Got(args[0]));
    const std::optional<int> value = Number(args[1].text, 255);
    if (!value) return Fail("expected the ID bit's byte (0..255)" + Got(args[1]));
    if (!Once("idbit " + std::to_string(*bit))) return false;
    design_.IdBits[*bit] = static_cast<uint8_t>(*value);
    // Tells Finish to check this bit against the ID bytes and not to overwrite it, and which line
    // to name if they disagree.
    id_bit_lines_[*bit] = line_;
    return true;
  }

  Design& design_;
  // Null until a device line has been accepted; Line checks this before it calls a method that
  // dereferences it.
  const Device* device_ = nullptr;
  int line_ = 0;
  // Remains all zero when there is no id line, and Finish then uses those zeros as the ID.
  uint8_t id_bytes_[kIdCharacters] = {};
  std::map<std::string, int> seen_;  // what a line gave, and on which line
  std::map<int, int> id_bit_lines_;  // idbit lines: bit -> line
};

}  // namespace

std::vector<DesignTextLine> DesignTextLines(const Design& design) {
  std::vector<DesignTextLine> lines;
  ForEachLine(design, [&](std::string key, std::string text) { lines.push_back({std::move(key), std::move(text)}); });
  return lines;
}

// Both header lines start with '#', so Tokenize drops them when the text is read back.
std::string FormatDesignText(const Design& design) {
  std::string text = std::string("# ") + DeviceOf(design).name + " design. pin NUMBER LABEL MODE, with the modes " +
                     ModeNames(" ") +
                     ";\n"
                     "# connect LEFT BOTTOM joins a left-side pin to a bottom pin. '#' starts a comment.\n";
  for (const DesignTextLine& line : DesignTextLines(design)) text += line.text + "\n";
  return text;
}

std::optional<DesignTextError> ParseDesignText(std::string_view text, Design& design) {
  Design parsed;
  ClearDesign(parsed);
  Parser parser(parsed);
  int number = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so that a message gives the line number a text editor
    // shows.
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. npos + 1 wraps to 0, which would remove nothing and loop
    // forever, hence the separate case.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<Token> tokens;
    if (auto unsplit = Tokenize(number, line, tokens)) return unsplit;
    if (tokens.empty()) continue;
    if (!parser.Line(number, tokens)) return parser.error_;
  }
  if (!parser.Finish()) return parser.error_;
  // Reached only after Finish has passed. The whole design is replaced, including whatever the
  // text form does not mention.
  design = parsed;
  return std::nullopt;
}

}  // namespace gds
