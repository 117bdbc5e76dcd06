#include "os/text.h"

#include <algorithm>

namespace gds {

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
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

std::string Utf8ToLatin1(std::string_view utf8, char unknown) {
  std::string latin1;
  for (const uint32_t code_point : DecodeUtf8(utf8)) {
    latin1.push_back(code_point <= 0xFF ? static_cast<char>(code_point) : unknown);
  }
  return latin1;
}

}  // namespace gds
