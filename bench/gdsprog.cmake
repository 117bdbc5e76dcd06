# SPDX-License-Identifier: GPL-3.0-or-later
# gdsprog as a script runs it: a whole program command against the nominal
# time on the wire, and the conversion of 1000 design files.
add_executable(bench_gdsprog ${CMAKE_CURRENT_LIST_DIR}/gdsprog_bench.cpp)
target_link_libraries(bench_gdsprog PRIVATE gds_core gds_warnings)
