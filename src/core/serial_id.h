// SPDX-License-Identifier: GPL-3.0-or-later
// Serial IDs for a production run: every chip gets the next value of a
// counter as its four ID characters. A counter counts in one of three forms,
// each a fixed-width number of four digits:
//   dec    0-9           0000 .. 9999
//   hex    0-9 A-F       0000 .. FFFF
//   alnum  0-9 then A-Z  0000 .. ZZZZ (digits first, then capital letters)
// A counter is START[:STEP], both written in the counter's form (a STEP may
// have fewer than four digits); the end of the form's range is the end of
// the counter, which never wraps round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gds {

enum class SerialForm : uint8_t { Dec, Hex, Alnum };

constexpr int kSerialDigits = 4;

// Whether `id` is four printable ASCII characters: every ID a counter or a
// list of IDs gives is one (a chip's ID cells may hold any bytes).
bool IsIdText(std::string_view id);

// "dec", "hex" or "alnum", in any letter case; nothing for another name.
std::optional<SerialForm> SerialFormNamed(std::string_view name);
const char* SerialFormName(SerialForm form);

// The digits the form counts with, lowest first: 0-9, then A-F for hex,
// A-Z for alnum.
std::string_view SerialDigits(SerialForm form);

// How many values the form has: 10000, 65536 or 1679616.
uint32_t SerialRange(SerialForm form);

// The value of a four-digit ID in `form` (hex and alnum letters in either
// case), or nothing when it is not one.
std::optional<uint32_t> SerialValue(std::string_view id, SerialForm form);
// The four digits of `value` (below SerialRange), capital letters.
std::string SerialText(uint32_t value, SerialForm form);

struct SerialCounter {
  SerialForm form = SerialForm::Dec;
  uint32_t start = 0;
  uint32_t step = 1;  // at least 1
  bool operator==(const SerialCounter&) const = default;
};

// What ParseSerialCounter read, or why it refused the text.
struct SerialCounterRead {
  SerialCounter counter;
  std::string refusal;  // one line for the user; "" when read
  bool ok() const { return refusal.empty(); }
};

// "START[:STEP]" in `form`: START exactly four digits, STEP one to four
// digits and not zero.
SerialCounterRead ParseSerialCounter(std::string_view text, SerialForm form);

// The `n`th value of the counter (n = 0 is START), or nothing past the end
// of the form's range.
std::optional<uint32_t> SerialAt(const SerialCounter& counter, uint64_t n);

// The value that follows `value` on the counter, or nothing at the end of
// the range.
std::optional<uint32_t> SerialAfter(const SerialCounter& counter, uint32_t value);

// Whether `value` is one the counter gives: START plus a whole number of
// STEPs, within the range.
bool SerialOnCounter(const SerialCounter& counter, uint32_t value);

}  // namespace gds
