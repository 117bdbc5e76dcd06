// SPDX-License-Identifier: GPL-3.0-or-later
// Text between the two encodings the program meets: the screen and the
// keyboard work in single bytes, the PC's character codes, of which
// 160..255 are the Latin-1 letters and signs; the file system, the command
// line and the desktop speak UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gds {

// A code point that is not one: marks a broken or overlong sequence.
constexpr uint32_t kNotACodePoint = 0xFFFFFFFFu;

// The code points of a UTF-8 text in order. A broken sequence, a stray
// continuation byte or an overlong form gives one kNotACodePoint and
// decoding goes on at the first byte that cannot belong to it.
std::vector<uint32_t> DecodeUtf8(std::string_view utf8);

// Each byte taken as the Latin-1 character of that code, in UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// UTF-8 as one byte per character for the screen: characters of Latin-1
// keep their code, any other character and every broken sequence becomes
// `unknown`.
std::string Utf8ToLatin1(std::string_view utf8, char unknown = '?');

// True when `text` is well-formed UTF-8: no broken or overlong sequence,
// no surrogate, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);

// `text` as well-formed UTF-8: each byte that belongs to no well-formed
// sequence becomes U+FFFD.
std::string ValidUtf8(std::string_view text);

// A quoted token in a message is cut after this many characters.
constexpr size_t kQuotedTokenLimit = 60;

// Text from outside (file contents, file names, device paths) in a message
// for a terminal, which must neither act on it nor drown in it: control
// characters (C0, DEL, and C1 as U+0080..U+009F) as \x1b, bytes that
// belong to no well-formed UTF-8 sequence as \xHH, and the text between two
// double quotes cut with "…" after kQuotedTokenLimit characters. Anything
// else, other languages' letters included, stays as it is.
std::string ShownSafely(std::string_view text);

}  // namespace gds
