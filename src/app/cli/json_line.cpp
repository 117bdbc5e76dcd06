// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/json_line.h"

#include <vector>

#include "os/text.h"

namespace gds {
namespace {

// Writes a JSON object as one line that is valid UTF-8. JsonLine hands its object to Line, which
// lets MakeValid repair string values in place, at every depth, before dump() writes them; Hex
// keeps the original bytes of a repaired object member.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

template <typename Json>
void MakeValid(Json& value) {
  if (value.is_string()) {
    std::string& text = value.template get_ref<std::string&>();
    if (!IsValidUtf8(text)) text = ValidUtf8(text);
    return;
  }
  if (value.is_array()) {
    for (Json& element : value) MakeValid(element);
    return;
  }
  if (!value.is_object()) return;
  // Collected here and added after the loop, since inserting into the object would disturb the
  // iteration over it.
  std::vector<std::pair<std::string, std::string>> raw;
  for (auto& [key, member] : value.items()) {
    // The hex must be taken before MakeValid overwrites the string: a member "file" holding the
    // single byte 0xFF gets "file_bytes" with "ff".
    if (member.is_string() && !IsValidUtf8(member.template get_ref<const std::string&>())) {
      raw.emplace_back(key + "_bytes", Hex(member.template get_ref<const std::string&>()));
    }
    MakeValid(member);
  }
  for (auto& [key, hex] : raw) value[key] = hex;
}

template <typename Json>
std::string Line(Json object) {
  MakeValid(object);
  // Whatever slipped through (a key that is not UTF-8) is replaced, never
  // thrown.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string JsonLine(nlohmann::json object) { return Line(std::move(object)); }
std::string JsonLine(nlohmann::ordered_json object) { return Line(std::move(object)); }

}  // namespace gds
