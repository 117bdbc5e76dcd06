# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the page's page_events.js from page_events.h: the event kinds of
# the ring as GdsPageEvents, so that the page and the program define them
# once. Each "Name = number," of the enum PageEventKind becomes
# "name: number"; a header without one is an error.
#   cmake -DHEADER=page_events.h -DOUT=page/page_events.js -P make_page_events.cmake
file(READ "${HEADER}" text)
if(NOT text MATCHES "enum class PageEventKind : int32_t {([^}]*)}")
  message(FATAL_ERROR "${HEADER}: no enum class PageEventKind")
endif()
string(REGEX MATCHALL "[A-Z][A-Za-z0-9]* = [0-9]+" entries "${CMAKE_MATCH_1}")
if(NOT entries)
  message(FATAL_ERROR "${HEADER}: PageEventKind has no kinds")
endif()
set(kinds "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([A-Z])([A-Za-z0-9]*) = ([0-9]+)$" matched "${entry}")
  string(TOLOWER "${CMAKE_MATCH_1}" first)
  list(APPEND kinds "${first}${CMAKE_MATCH_2}: ${CMAKE_MATCH_3}")
endforeach()
list(JOIN kinds ", " joined)
file(WRITE "${OUT}.new"
  "// SPDX-License-Identifier: GPL-3.0-or-later\n"
  "// Made by the build from src/pc/web/page_events.h: the kinds of the events\n"
  "// the page puts in the program's ring. Change them there.\n"
  "'use strict';\n"
  "self.GdsPageEvents = Object.freeze({ ${joined} });\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
