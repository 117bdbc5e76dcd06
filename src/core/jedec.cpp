// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jedec.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/design.h"
#include "core/device.h"

namespace gds {
namespace {

// Turns a fuse image into JEDEC text and back. Encoding is a single pass over the image. Decoding
// gives each text its own reader, which first checks the frame and its transmission checksum, then
// collects what the fields say, and only at the end settles device, defaults and fuse checksum,
// because fields may come in any order. The first failure stops the read, and its message becomes
// the refusal. Both directions number the fuses row by row, so fuse n is cell n % 24 of row n /
// 24.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr int kFuseCount = kFuseRows * kFuseCells;  // 384
// Lies outside the two real states 0 and 1, so "no field gave this" can be told from a given 0.
constexpr int kNoState = -1;

using Fuses = std::array<uint8_t, kFuseCount>;

// Fills from the right, which pads short values with zeros and drops digits that do not fit: 0x1A
// in four digits gives "001A".
std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Gives -1 for anything but a hex digit; callers must test for it before shifting the result into
// a number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// What may stand between STX and ETX: printable ASCII and the line breaks
// (tabs too, which hand-written files hold).
bool IsAllowed(char c) { return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n' || c == '\t'; }

// Changes ASCII letters only and does not depend on the locale; other bytes pass through as they
// are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The fuse checksum: the fuses packed into 8-bit words, fuse n in bit
// n % 8 of word n / 8, the words summed modulo 65536.
uint16_t FuseChecksum(const Fuses& fuses) {
  unsigned sum = 0;
  for (int word = 0; word < kFuseCount / 8; ++word) {
    unsigned value = 0;
    // With only fuses 0 and 9 set, word 0 is 1 and word 1 is 2, so the sum is 3. The states must
    // be 0 or 1 here, since a larger value would spill into the neighbouring bits.
    for (int bit = 0; bit < 8; ++bit) value |= static_cast<unsigned>(fuses[static_cast<size_t>(8 * word + bit)]) << bit;
    sum += value;
  }
  return static_cast<uint16_t>(sum);
}

uint16_t ByteSum(std::string_view bytes) {
  unsigned sum = 0;
  // The cast makes a byte above 0x7F count as 128 to 255; where char is signed it would otherwise
  // be subtracted.
  for (const char c : bytes) sum += static_cast<uint8_t>(c);
  return static_cast<uint16_t>(sum);
}

std::string ChipList() {
  std::string list;
  for (const Device& device : Devices()) list += (list.empty() ? "" : ", ") + std::string(device.name);
  return list;
}

// The ID characters as the codec finds them in the image; a character
// that would end the note or be taken for an escape, or that is not
// printable, as \xHH.
std::string IdNote(int16_t device_type, const FuseImage& image) {
  // Informative only: the reader skips this note and takes the ID from the fuses themselves.
  const Design design = DesignOfImage(device_type, image);
  std::string note;
  for (int k = 0; k < kIdCharacters; ++k) {
    const uint8_t c = PackBits(&design.IdBits[8 * k]);
    // The backslash is escaped too, as \x5C, so a backslash in the note can only begin an escape.
    if (c >= 0x20 && c <= 0x7E && c != '*' && c != '\\') {
      note += static_cast<char>(c);
    } else {
      note += "\\x" + Hex(c, 2);
    }
  }
  return note;
}

// Good for one Read: the fields pile up in the members and nothing resets them. The text is held
// as a view, so it must outlive the reader.
class JedecReader {
 public:
  JedecReader(std::string_view text, int16_t forced_device) : text_(text), forced_device_(forced_device) {
    // Value initialisation leaves zeros, which would read as fuses already given as 0 and make
    // every later 1 a conflict.
    fuse_state_.fill(kNoState);
  }

  JedecRead Read(std::string* ignored) {
    // Cleared before anything can fail, so a refused file leaves no list from an earlier read
    // behind.
    if (ignored != nullptr) ignored->clear();
    // The order matters: ReadFields needs the bounds ReadFrame finds, and Finish needs all the
    // fields. On a refusal an empty design goes out, so a half-filled design_ is never returned.
    if (!ReadFrame() || !ReadFields() || !Finish()) return {.design = {}, .refusal = failure_};
    if (ignored != nullptr) *ignored = IgnoredLine();
    return {.design = design_, .refusal = {}};
  }

 private:
  // One entry for each distinct id, however often the field occurs.
  struct IgnoredField {
    std::string id;
    int first_line = 0;
    int count = 0;
  };
  // Held back until Finish, since L, K and F fields may still follow a C field.
  struct FuseChecksumField {
    std::string name;
    int line = 0;
    uint16_t value = 0;
  };

  // Returns false so that a check can end with "return Fail(...)" and each caller only has to pass
  // the false on.
  bool Fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }
  static std::string On(std::string_view name, int line) {
    return std::string(name) + " on line " + std::to_string(line) + ": ";
  }

  // Steps over one byte, counting lines: LF, CR LF and a lone CR each end one.
  void Advance(size_t& at, int& line) const {
    // The CR of a CR LF pair is not counted, because its LF will be. A CR that is the last byte of
    // the text does count.
    const char c = text_[at++];
    if (c == '\n' || (c == '\r' && (at >= text_.size() || text_[at] != '\n'))) ++line;
  }

  // Finds STX and ETX and checks the transmission checksum that follows,
  // before any field is read: a file damaged on the way is said to be so.
  bool ReadFrame() {
    size_t at = 0;
    int line = 1;
    while (at < text_.size() && text_[at] != kStx) Advance(at, line);
    if (at == text_.size()) return Fail("STX: no byte 0x02 begins the fuse data");
    stx_ = at;
    stx_line_ = line;
    while (at < text_.size() && text_[at] != kEtx) Advance(at, line);
    if (at == text_.size()) return Fail(On("STX", stx_line_) + "no ETX (byte 0x03) ends the fuse data");
    etx_ = at;
    const int etx_line = line;
    // Both frame bytes belong to the sum: STX, "A*", ETX gives 0x02 + 0x41 + 0x2A + 0x03 = 0x70.
    const uint16_t sum = ByteSum(text_.substr(stx_, etx_ - stx_ + 1));
    ++at;
    while (at < text_.size() && IsSpace(text_[at])) Advance(at, line);
    unsigned given = 0;
    // Running out of text counts as a missing digit. Nothing after the fourth digit is looked at.
    for (int i = 0; i < 4; ++i, ++at) {
      const int digit = at < text_.size() ? HexDigit(text_[at]) : -1;
      if (digit < 0) {
        return Fail(On("ETX", etx_line) + "expected the transmission checksum, four hex digits, after the ETX");
      }
      given = given << 4 | static_cast<unsigned>(digit);
    }
    // 0000 says that the sender did not compute it.
    if (given != 0 && given != sum) {
      return Fail(On("transmission checksum " + Hex(given, 4), line) + "the file says " + Hex(given, 4) +
                  ", the bytes from STX to ETX sum to " + Hex(sum, 4));
    }
    return true;
  }

  // Reads from STX to ETX: the header (free text up to the first '*'), then field after
  // field, each ended by '*'.
  bool ReadFields() {
    // Starts just past the STX, with the line number ReadFrame noted for it, so messages count
    // from the top of the whole text.
    size_t at = stx_ + 1;
    int line = stx_line_;
    bool header = true;
    while (true) {
      // Only between fields is reaching the ETX a normal end. While the header is still open it is
      // an error, so a frame without any '*' is refused.
      if (!header) {
        while (at < etx_ && IsSpace(text_[at])) Advance(at, line);
        if (at == etx_) return true;
      }
      // Taken after the white space is skipped, so field[0] is the field's letter and begin_line
      // is the line it stands on.
      const size_t begin = at;
      const int begin_line = line;
      while (at < etx_ && text_[at] != '*') {
        if (!IsAllowed(text_[at])) {
          const std::string name =
              header ? "the header" : FieldName(text_.substr(begin, at - begin));
          // Names the line of the bad byte itself, which in a long field can be well below the
          // line where the field began.
          return Fail(On(name, line) + "byte 0x" + Hex(static_cast<uint8_t>(text_[at]), 2) +
                      " is not printable ASCII");
        }
        Advance(at, line);
      }
      const std::string_view field = text_.substr(begin, at - begin);
      if (at == etx_) {
        const std::string name = header ? "the header" : FieldName(field);
        return Fail(On(name, begin_line) + "no * ends it before the ETX");
      }
      ++at;  // the '*'
      if (!header && !ReadField(field, begin_line)) return false;
      header = false;
    }
  }

  // The field's letter and what follows up to the first space, as the
  // messages name it: "L0024", "QF384", "N DEVICE".
  static std::string FieldName(std::string_view field) {
    // A field without spaces can be hundreds of characters long; the cut keeps the message
    // readable.
    constexpr size_t kLongest = 16;
    if (field.empty()) return "an empty field";
    size_t end = 1;
    while (end < field.size() && !IsSpace(field[end])) ++end;
    std::string name(field.substr(0, std::min(end, kLongest)));
    if (end > kLongest) name += "...";
    return name;
  }

  // Picks the reader by the first letter, capitals only. Other letters, small ones included, are
  // noted as ignored and do not stop the read; a field that starts with anything else is refused.
  bool ReadField(std::string_view field, int line) {
    if (field.empty()) return true;  // "**": nothing to read
    switch (field[0]) {
      case 'N':
        return ReadNote(field, line);
      case 'Q':
        if (field.size() >= 2 && field[1] == 'F') return ReadFuseCount(field, line);
        // Q fields are told apart by their second letter: "QP20" is noted as "QP", a bare "Q" or
        // "Q 5" as "Q".
        Ignore(field.size() >= 2 && !IsSpace(field[1]) ? std::string(field.substr(0, 2)) : "Q", line);
        return true;
      case 'F':
        return ReadDefault(field, line);
      case 'L':
      case 'K':
        return ReadFuseList(field, line);
      case 'C':
        return ReadFuseChecksum(field, line);
      case 'G':
        return ReadSecurityFuse(field, line);
      default:
        break;
    }
    const char id = field[0];
    if ((id >= 'A' && id <= 'Z') || (id >= 'a' && id <= 'z')) {
      Ignore(std::string(1, id), line);
      return true;
    }
    return Fail(On(FieldName(field), line) + "expected a field's letter, found '" + std::string(1, id) + "'");
  }

  static std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
  }

  // Cuts the word off the front of `text`, so repeated calls walk through it: " DEVICE X" gives
  // "DEVICE", then "X", then an empty word.
  static std::string_view NextWord(std::string_view& text) {
    text = Trimmed(text);
    size_t end = 0;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
  }

  // Notes are free text; only the one naming the device is read.
  bool ReadNote(std::string_view field, int line) {
    std::string_view rest = field.substr(1);
    if (!SameIgnoringCase(NextWord(rest), "DEVICE")) return true;
    const std::string_view named = NextWord(rest);
    const std::string name = "N DEVICE " + std::string(named);
    if (named.empty()) return Fail(On("N DEVICE", line) + "no chip is named");
    const Device* found = nullptr;
    for (const Device& device : Devices()) {
      if (SameIgnoringCase(named, device.name)) found = &device;
    }
    if (found == nullptr) return Fail(On(name, line) + "not a chip of this program (" + ChipList() + ")");
    // Naming the same chip twice is accepted; two different chips are refused, because the image
    // would be read for one of them only.
    if (note_device_ != nullptr && note_device_ != found) {
      return Fail(On(name, line) + "line " + std::to_string(note_line_) + " names " + note_device_->name);
    }
    note_device_ = found;
    note_line_ = line;
    return true;
  }

  // A decimal number right at the start of `text`; false when there is
  // none. Large values are capped, which is still beyond the last fuse.
  static bool ReadNumber(std::string_view& text, int& number) {
    // Applied after every digit, so the next multiplication by ten fits a long long and the result
    // fits an int, however many digits there are.
    constexpr int kCap = 1'000'000'000;
    size_t end = 0;
    long long value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      value = std::min<long long>(value * 10 + (text[end] - '0'), kCap);
      ++end;
    }
    text.remove_prefix(end);
    number = static_cast<int>(value);
    return end > 0;
  }

  bool ReadFuseCount(std::string_view field, int line) {
    std::string_view rest = field.substr(2);
    int count = 0;
    // The number must follow QF directly and only white space may come after it: "QF 384" and
    // "QF384x" are both refused.
    if (!ReadNumber(rest, count) || !Trimmed(rest).empty()) {
      return Fail(On(FieldName(field), line) + "expected the number of fuses");
    }
    if (count != kFuseCount) {
      return Fail(On(FieldName(field), line) + "the chip has " + std::to_string(kFuseCount) + " fuses");
    }
    return true;
  }

  // Only records the state. Finish applies it to the fuses left over, so an F field may stand
  // before or after the fuse lists.
  bool ReadDefault(std::string_view field, int line) {
    const std::string_view rest = Trimmed(field.substr(1));
    if (rest != "0" && rest != "1") return Fail(On(FieldName(field), line) + "expected F0 or F1");
    const int state = rest[0] - '0';
    if (default_state_ != kNoState && default_state_ != state) {
      return Fail(On(FieldName(field), line) + "line " + std::to_string(default_line_) + " gave F" +
                  std::to_string(default_state_));
    }
    default_state_ = state;
    default_line_ = line;
    return true;
  }

  // The one place that writes a fuse's state. The range check comes first because `fuse` then
  // serves as an index. Giving a fuse twice is allowed if both agree; `line` is where the field
  // begins, not where the digit stands.
  bool SetFuse(std::string_view name, int line, int fuse, int state) {
    if (fuse >= kFuseCount) {
      return Fail(On(name, line) + "fuse " + std::to_string(fuse) + " is beyond the chip's " +
                  std::to_string(kFuseCount) + " fuses (0 to " + std::to_string(kFuseCount - 1) + ")");
    }
    const size_t at = static_cast<size_t>(fuse);
    if (fuse_state_[at] != kNoState && fuse_state_[at] != state) {
      return Fail(On(name, line) + "fuse " + std::to_string(fuse) + " is " + std::to_string(state) +
                  " here but " + std::to_string(fuse_state_[at]) + " on line " + std::to_string(fuse_line_[at]));
    }
    fuse_state_[at] = static_cast<int8_t>(state);
    fuse_line_[at] = line;
    return true;
  }

  // L<first> followed by 0s and 1s, or K<first> followed by hex digits of
  // four fuses each, the most significant bit the lowest-numbered fuse;
  // spaces and line breaks may stand anywhere among them.
  bool ReadFuseList(std::string_view field, int line) {
    const bool hex = field[0] == 'K';
    const std::string name = FieldName(field);
    std::string_view rest = field.substr(1);
    int fuse = 0;
    // Takes every digit up to the first other character, so an L field needs a space before its
    // states: "L000001" is fuse number 1 with no states.
    if (!ReadNumber(rest, fuse)) return Fail(On(name, line) + "expected the number of the first fuse");
    for (const char c : rest) {
      if (IsSpace(c)) continue;
      if (!hex) {
        if (c != '0' && c != '1') return Fail(On(name, line) + "expected fuse states 0 and 1, found '" + c + "'");
        if (!SetFuse(name, line, fuse++, c - '0')) return false;
        continue;
      }
      const int digit = HexDigit(c);
      if (digit < 0) return Fail(On(name, line) + "expected hex digits of fuse states, found '" + c + "'");
      // K0 followed by A, binary 1010, sets fuses 0 and 2 and clears fuses 1 and 3.
      for (int bit = 3; bit >= 0; --bit) {
        if (!SetFuse(name, line, fuse++, (digit >> bit) & 1)) return false;
      }
    }
    return true;
  }

  bool ReadFuseChecksum(std::string_view field, int line) {
    const std::string_view digits = Trimmed(field.substr(1));
    unsigned value = 0;
    bool valid = digits.size() == 4;
    for (const char c : digits) {
      const int digit = HexDigit(c);
      valid = valid && digit >= 0;
      // A bad digit enters as 0 to keep the loop going; `valid` then discards the whole value.
      value = value << 4 | static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    if (!valid) return Fail(On(FieldName(field), line) + "expected the fuse checksum, four hex digits");
    checksums_.push_back({FieldName(field), line, static_cast<uint16_t>(value)});
    return true;
  }

  // G1 is refused, not listed as ignored, since the chip could not do what the file asks.
  bool ReadSecurityFuse(std::string_view field, int line) {
    const std::string_view rest = Trimmed(field.substr(1));
    if (rest == "0") return true;
    if (rest == "1") {
      return Fail(On(FieldName(field), line) +
                  "the file asks for the security fuse, which this chip does not have");
    }
    return Fail(On(FieldName(field), line) + "expected G0 or G1");
  }

  // Keeps the first line and counts repeats; new ids go to the end, so the list follows the order
  // of first appearance.
  void Ignore(std::string id, int line) {
    for (IgnoredField& known : ignored_) {
      if (known.id == id) {
        ++known.count;
        return;
      }
    }
    ignored_.push_back({std::move(id), line, 1});
  }

  std::string IgnoredLine() const {
    if (ignored_.empty()) return "";
    std::string text = "ignored fields:";
    for (size_t i = 0; i < ignored_.size(); ++i) {
      const IgnoredField& field = ignored_[i];
      text += (i > 0 ? ", " : " ") + field.id + " (";
      if (field.count > 1) text += std::to_string(field.count) + " fields from ";
      text += "line " + std::to_string(field.first_line) + ")";
    }
    return text;
  }

  // What can only be judged once every field is read: the device, fuses
  // that no field gave, the fuse checksum.
  bool Finish() {
    const Device* forced = nullptr;
    // 0 means that the caller names no device and leaves the choice to the note.
    if (forced_device_ != 0) {
      forced = DeviceOfType(forced_device_);
      if (forced == nullptr) {
        return Fail("no chip has " + std::to_string(forced_device_) + " pins (" + ChipList() + ")");
      }
    }
    // Compares addresses, which relies on DeviceOfType returning an entry of the same table that
    // Devices() lists.
    if (note_device_ != nullptr && forced != nullptr && note_device_ != forced) {
      return Fail(On("N DEVICE " + std::string(note_device_->name), note_line_) + "the device given is " +
                  forced->name);
    }
    const Device* device = note_device_ != nullptr ? note_device_ : forced;
    if (device == nullptr) {
      return Fail("N DEVICE: no note names the chip (" + ChipList() + "), and no device was given");
    }
    design_.device_type = device->device_type;

    Fuses fuses{};
    for (int n = 0; n < kFuseCount; ++n) {
      // A fuse's own state wins over the default. A missing default matters only once a fuse needs
      // it: fuse 100 would be reported as row 4, cell 4.
      int state = fuse_state_[static_cast<size_t>(n)];
      if (state == kNoState) {
        if (default_state_ == kNoState) {
          return Fail("F: fuse " + std::to_string(n) + " (row " + std::to_string(n / kFuseCells) + ", cell " +
                      std::to_string(n % kFuseCells) + ") is in no L or K field, and no F field gives a default");
        }
        state = default_state_;
      }
      fuses[static_cast<size_t>(n)] = static_cast<uint8_t>(state);
      design_.image[static_cast<size_t>(n / kFuseCells)][static_cast<size_t>(n % kFuseCells)] =
          static_cast<uint8_t>(state);
    }
    const uint16_t sum = FuseChecksum(fuses);
    // Each C field has to match. A file without one passes, as the fuse checksum is optional here.
    for (const FuseChecksumField& checksum : checksums_) {
      if (checksum.value != sum) {
        return Fail(On(checksum.name, checksum.line) + "the file says " + Hex(checksum.value, 4) +
                    ", the fuses sum to " + Hex(sum, 4));
      }
    }
    return true;
  }

  std::string_view text_;
  int16_t forced_device_ = 0;
  size_t stx_ = 0;
  size_t etx_ = 0;
  int stx_line_ = 1;

  std::array<int8_t, kFuseCount> fuse_state_{};
  // Has a meaning only where fuse_state_ holds a state; used to name the earlier line in a
  // conflict.
  std::array<int, kFuseCount> fuse_line_{};
  int default_state_ = kNoState;
  int default_line_ = 0;
  // Points into the device table; null until a note names a chip.
  const Device* note_device_ = nullptr;
  int note_line_ = 0;
  std::vector<FuseChecksumField> checksums_;
  std::vector<IgnoredField> ignored_;

  std::string failure_;
  JedecDesign design_;
};

}  // namespace

std::string EncodeJedec(int16_t device_type, const FuseImage& image, JedecWriteInfo* info) {
  const std::string name = DeviceName(static_cast<uint8_t>(device_type));
  Fuses fuses{};
  int written_as_one = 0;
  // The STX must be the first character of `text`, because the transmission checksum at the end is
  // taken over the whole string.
  std::string text(1, kStx);
  text += name + " fuse map*\n";
  text += "N DEVICE " + name + "*\n";
  text += "N ID " + IdNote(device_type, image) + "*\n";
  text += "QF" + std::to_string(kFuseCount) + "*\n";
  text += "F0*\n";
  for (int r = 0; r < kFuseRows; ++r) {
    const std::string first = std::to_string(r * kFuseCells);
    // Pads to four digits, so row 1 starts with L0024. The highest first fuse is 360, so the
    // padding length cannot go below zero.
    text += "L" + std::string(4 - first.size(), '0') + first + " ";
    for (int c = 0; c < kFuseCells; ++c) {
      const uint8_t cell = image[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (cell > 1) ++written_as_one;
      // The checksum array gets the same 0 or 1 as the text. A cell holding 2 is thus written and
      // summed as 1, and the caller learns of it through the count.
      fuses[static_cast<size_t>(r * kFuseCells + c)] = cell != 0 ? 1 : 0;
      text += cell != 0 ? '1' : '0';
    }
    text += "*\n";
  }
  text += "C" + Hex(FuseChecksum(fuses), 4) + "*\n";
  text += kEtx;
  // The sum is taken before its own digits are appended and after the ETX is in place, which is
  // the same range ReadFrame sums.
  text += Hex(ByteSum(text), 4) + "\n";
  if (info != nullptr) info->cells_written_as_one = written_as_one;
  return text;
}

JedecRead DecodeJedec(std::string_view text, int16_t forced_device, std::string* ignored) {
  return JedecReader(text, forced_device).Read(ignored);
}

bool HasJedecExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".jed";
  // Requires at least one character before the extension: "MAP.JED" passes, ".jed" alone does not.
  return name.size() > kExtension.size() && SameIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension);
}

}  // namespace gds
