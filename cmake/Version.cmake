# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the version header both programs print with --version: the
# project's version and, in a build from a git checkout, the commit it was
# built from (git describe --always --dirty), nothing without git. Run at
# every build, so that a new commit or an edit shows; the header is only
# rewritten when its text changes, so nothing rebuilds for nothing.
# In: GDS_VERSION, GDS_SOURCE_DIR, GDS_OUTPUT.
set(commit "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  # Only the project's own checkout counts: a source tree unpacked inside
  # some other repository must not print that repository's commit.
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${GDS_SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT top_failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${GDS_SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${GDS_SOURCE_DIR}" describe --always --dirty
                      OUTPUT_VARIABLE commit RESULT_VARIABLE describe_failed OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      if(describe_failed)
        set(commit "")
      elseif(commit MATCHES "^[0-9a-f]+(-dirty)?$")
        # Without a tag, describe gives the bare hash; the g marks it as git's.
        set(commit "g${commit}")
      endif()
    endif()
  endif()
endif()
set(text "// Written at build time by cmake/Version.cmake.\n#pragma once\n#define GDS_VERSION \"${GDS_VERSION}\"\n#define GDS_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${GDS_OUTPUT}")
  file(READ "${GDS_OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${GDS_OUTPUT}" "${text}")  # makes its folder too
endif()
