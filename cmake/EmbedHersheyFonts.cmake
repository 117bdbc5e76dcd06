# SPDX-License-Identifier: GPL-3.0-or-later
# Build step: turns the two Hershey font files into a C++ source with byte
# arrays, so the program carries its fonts and never reads a font file.
# Run with cmake -P and the variables SMALL_FONT, TRIPLEX_FONT, OUTPUT.
cmake_minimum_required(VERSION 3.25)

foreach(var SMALL_FONT TRIPLEX_FONT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedHersheyFonts.cmake needs -D${var}=...")
  endif()
endforeach()

function(embed_bytes path symbol out_var)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Font file ${path} is missing (Debian package hershey-fonts-data)")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  # Sixteen bytes to a line keeps the generated file readable in a diff.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # (CMake's regular expressions have no {n} repeat.)
  string(REPEAT "0x..," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n  " bytes "${bytes}")
  get_filename_component(name "${path}" NAME)
  set(${out_var}
    "// ${name}, ${byte_count} bytes\nextern const unsigned char ${symbol}[] = {\n  ${bytes}0x00};\nextern const std::size_t ${symbol}Size = ${byte_count};\n\n"
    PARENT_SCOPE)
endfunction()

embed_bytes("${SMALL_FONT}" kSmallFontJhf small_text)
embed_bytes("${TRIPLEX_FONT}" kTriplexFontJhf triplex_text)

set(content "// Generated at build time by cmake/EmbedHersheyFonts.cmake: do not edit.
// Hershey font data: the fonts were originally created by Dr. A. V. Hershey
// while working at the U. S. National Bureau of Standards; the format of
// the font data was originally created by James Hurt, Cognition, Inc.
#include <cstddef>

namespace gds::fontdata {

${small_text}${triplex_text}}  // namespace gds::fontdata
")

# Rewrite only on a change, so an unchanged font does not rebuild the library.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
