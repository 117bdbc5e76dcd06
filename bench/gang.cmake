# SPDX-License-Identifier: GPL-3.0-or-later
# gdsprog gang's four simulated stations and a single gdsprog program, in
# real time, quiet and with busy processes, with real-time scheduling and
# without: each chip against the nominal of one.
add_executable(bench_gang ${CMAKE_CURRENT_LIST_DIR}/gang_bench.cpp)
target_link_libraries(bench_gang PRIVATE gds_core gds_warnings)
