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

}  // namespace gds
