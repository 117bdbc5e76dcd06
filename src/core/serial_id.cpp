// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial_id.h"

#include <algorithm>
#include <cctype>

namespace gds {

namespace {

// Turns four-character serial IDs into numbers and back, and steps a counter through those
// numbers. Each form's digits are a prefix of the one table below, and the prefix length is the
// base (10, 16 or 36) that parsing, printing and the range all use. Parsing builds a value digit
// by digit; the counter functions then work on values alone, up to the base to the fourth power.
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint32_t Base(SerialForm form) { return static_cast<uint32_t>(SerialDigits(form).size()); }

// The digit's value in `form`, or -1.
int DigitValue(char c, SerialForm form) {
  const auto u = static_cast<unsigned char>(c);
  int value = -1;
  if (std::isdigit(u) != 0) {
    value = u - '0';
  } else if (std::isalpha(u) != 0 && u < 0x80) {
    // Both letter cases give the same value, 10 for 'a' and 'A'; the ASCII test keeps out bytes
    // that a locale may count as letters.
    value = 10 + (std::toupper(u) - 'A');
  }
  // The base decides which letters count: 'G' is 16, refused in hex and accepted in alnum.
  return value >= 0 && static_cast<uint32_t>(value) < Base(form) ? value : -1;
}

// Empty text gives 0 and the length is not limited here, so callers check both. Four digits reach
// at most 1679615, well within 32 bits.
std::optional<uint32_t> Digits(std::string_view text, SerialForm form) {
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, form);
    if (digit < 0) return std::nullopt;
    value = value * Base(form) + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string_view SerialDigits(SerialForm form) {
  switch (form) {
    case SerialForm::Dec:
      return kDigits.substr(0, 10);
    case SerialForm::Hex:
      return kDigits.substr(0, 16);
    case SerialForm::Alnum:
      return kDigits;
  }
  return kDigits.substr(0, 10);
}

bool IsIdText(std::string_view id) {
  return id.size() == static_cast<size_t>(kSerialDigits) &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<SerialForm> SerialFormNamed(std::string_view name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "dec") return SerialForm::Dec;
  if (lower == "hex") return SerialForm::Hex;
  if (lower == "alnum") return SerialForm::Alnum;
  return std::nullopt;
}

const char* SerialFormName(SerialForm form) {
  switch (form) {
    case SerialForm::Dec:
      return "dec";
    case SerialForm::Hex:
      return "hex";
    case SerialForm::Alnum:
      return "alnum";
  }
  return "dec";
}

uint32_t SerialRange(SerialForm form) {
  const uint32_t base = Base(form);
  return base * base * base * base;
}

std::optional<uint32_t> SerialValue(std::string_view id, SerialForm form) {
  if (id.size() != kSerialDigits) return std::nullopt;
  return Digits(id, form);
}

std::string SerialText(uint32_t value, SerialForm form) {
  const uint32_t base = Base(form);
  std::string text(kSerialDigits, '0');
  // Fills from the right: 26 in hex gives 'A' (26 % 16 = 10), then '1', and ends as "001A".
  for (int i = kSerialDigits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value % base];
    value /= base;
  }
  return text;
}

SerialCounterRead ParseSerialCounter(std::string_view text, SerialForm form) {
  SerialCounterRead read;
  read.counter.form = form;
  const std::string given(text);
  const std::string digits = form == SerialForm::Dec ? "decimal digits"
                             : form == SerialForm::Hex ? "hexadecimal digits"
                                                       : "digits or capital letters";
  const size_t colon = text.find(':');
  // Without a colon, npos makes the whole text the start. A second colon falls into the step,
  // where it is no digit, so "0001:2:3" is refused.
  const std::string_view start = text.substr(0, colon);
  const std::optional<uint32_t> start_value = SerialValue(start, form);
  if (!start_value) {
    read.refusal = "the serial start must be four " + digits + " (got \"" + given + "\")";
    return read;
  }
  read.counter.start = *start_value;
  if (colon == std::string_view::npos) return read;
  const std::string_view step = text.substr(colon + 1);
  const std::optional<uint32_t> step_value =
      step.empty() || step.size() > kSerialDigits ? std::nullopt : Digits(step, form);
  if (!step_value || *step_value == 0) {
    read.refusal = "the serial step must be one to four " + digits + ", not zero (got \"" + given + "\")";
    return read;
  }
  read.counter.step = *step_value;
  return read;
}

std::optional<uint32_t> SerialAt(const SerialCounter& counter, uint64_t n) {
  const uint64_t value = uint64_t{counter.start} + n * uint64_t{counter.step};
  if (counter.step == 0 || value >= SerialRange(counter.form)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> SerialAfter(const SerialCounter& counter, uint32_t value) {
  // In dec, 9998 with step 5 gives 10003, past the range, so the result is nothing rather than
  // 0003.
  const uint64_t next = uint64_t{value} + counter.step;
  if (counter.step == 0 || next >= SerialRange(counter.form)) return std::nullopt;
  return static_cast<uint32_t>(next);
}

// The order of the tests matters: a zero step would divide by zero, and a value below the start
// would wrap the unsigned subtraction. From 10 in steps of 5, 25 is on the counter (15 % 5 = 0)
// and 27 is not.
bool SerialOnCounter(const SerialCounter& counter, uint32_t value) {
  return counter.step != 0 && value >= counter.start && value < SerialRange(counter.form) &&
         (value - counter.start) % counter.step == 0;
}

}  // namespace gds
