// SPDX-License-Identifier: GPL-3.0-or-later
// --json's objects as one line of valid JSON, whatever they quote: file
// names and device paths need not be UTF-8, and JSON must be.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace gds {

// `object` as one line, without its newline. A string that is not UTF-8
// goes out with each of its bad bytes as U+FFFD, and a member "<name>_bytes"
// beside it holds the string's bytes in hex, so that a script can still
// find the file. Never throws for what a string holds.
std::string JsonLine(nlohmann::json object);
// The same with the members in the order they were put in.
std::string JsonLine(nlohmann::ordered_json object);

}  // namespace gds
