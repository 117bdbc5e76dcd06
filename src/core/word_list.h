// SPDX-License-Identifier: GPL-3.0-or-later
// Names joined for a message, as a sentence lists them: "a, b or c", with
// ", " between all but the last two and `last` (" or ", " and ") before the
// last one. Every list the messages and the help print is joined here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gds {

inline std::string JoinedList(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? last : std::string_view(", ");
    text += items[i];
  }
  return text;
}

}  // namespace gds
