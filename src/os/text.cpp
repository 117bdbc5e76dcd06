// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/text.h"

#include <algorithm>
#include <cstdio>

namespace gds {

// Converts text between UTF-8 and single-byte Latin-1, and checks, repairs or escapes UTF-8 for
// output. Decoding to Latin-1 goes through a vector of code points in which a marker stands for a
// broken sequence. Checking, repairing and escaping instead step through the original bytes with
// one strict matcher, which reports a sequence's length or 0, so well-formed text is copied
// unchanged. On 0 the two that build text replace a single byte and try again at the next. Nothing
// is kept between calls.
std::vector<uint32_t> DecodeUtf8(std::string_view utf8) {
  std::vector<uint32_t> code_points;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    uint32_t code_point = 0;
    size_t length = 0;
    if (lead < 0x80) {
      code_point = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1Fu;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0Fu;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      code_point = lead & 0x07u;
      length = 4;
    } else {
      ++i;  // a stray continuation byte or an invalid lead
      code_points.push_back(kNotACodePoint);
      continue;
    }
    bool valid = i + length <= utf8.size();
    // For E2 82 41 the third byte fails at k = 2, so length becomes 2: one marker is stored and 41
    // is then decoded as A.
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        length = k;  // resynchronise on the byte that broke the sequence
        break;
      }
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      i += std::max<size_t>(length, 1);
      if (i > utf8.size()) i = utf8.size();
      code_points.push_back(kNotACodePoint);
      continue;
    }
    // An overlong form is skipped whole and leaves one marker: C0 AF decodes to 0x2F, which fits
    // one byte.
    i += length;
    // Overlong forms decode to a value their length could not need.
    const bool overlong = (length == 2 && code_point < 0x80) || (length == 3 && code_point < 0x800) ||
                          (length == 4 && code_point < 0x10000);
    code_points.push_back(overlong ? kNotACodePoint : code_point);
  }
  return code_points;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1) {
    const auto code = static_cast<uint8_t>(c);
    if (code < 0x80) {
      utf8.push_back(c);
    } else {
      // The top two bits go into the lead and the low six into the continuation byte: 0xE9 becomes
      // C3 A9.
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

std::string Utf8ToLatin1(std::string_view utf8, char unknown) {
  std::string latin1;
  for (const uint32_t code_point : DecodeUtf8(utf8)) {
    // kNotACodePoint is far above 0xFF, so this one comparison also turns broken sequences into
    // `unknown`.
    latin1.push_back(code_point <= 0xFF ? static_cast<char>(code_point) : unknown);
  }
  return latin1;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, with its code
// point; 0 when the byte there starts none.
size_t SequenceAt(std::string_view text, size_t at, uint32_t& code_point) {
  // Unchecked, so `at` must lie inside the text; the callers' loops see to that.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // Must come before byte(1) is read, as the text may end inside the sequence.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  code_point = lead & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(k) & 0x3Fu);
  return length;
}

bool IsControl(uint32_t code_point) {
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

std::string Escaped(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(value & 0xFF));
  return text;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  uint32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceAt(text, i, code_point);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  uint32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceAt(text, i, code_point);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      // One byte at a time, so a cut-off E2 82 gives two replacement characters.
      ++i;
    } else {
      valid.append(text.substr(i, length));
      i += length;
    }
  }
  return valid;
}

std::string ShownSafely(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // Inside a pair of double quotes: how many characters of it are shown.
  bool quoted = false;
  size_t quoted_shown = 0;
  uint32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    // The byte 0x22 never occurs inside a multi-byte sequence, so comparing and searching by byte
    // is enough.
    if (text[i] == '"') {
      // Only a quote that has its partner opens a token to cut.
      quoted = !quoted && text.find('"', i + 1) != std::string_view::npos;
      quoted_shown = 0;
      shown += '"';
      ++i;
      continue;
    }
    // A token of exactly 60 characters meets its closing quote first and gets no ellipsis; a 61st
    // character brings the cut.
    if (quoted && quoted_shown == kQuotedTokenLimit) {
      shown += "\xE2\x80\xA6";  // …
      // The partner was found when the token opened, so this search succeeds, and the next pass
      // prints the closing quote.
      i = text.find('"', i);  // the rest of the token is left out
      continue;
    }
    // Counts characters of the source, so an escape counts once though it shows as four.
    if (quoted) ++quoted_shown;
    const size_t length = SequenceAt(text, i, code_point);
    if (length == 0) {
      shown += Escaped(static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    if (IsControl(code_point)) {
      shown += Escaped(code_point);
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace gds
