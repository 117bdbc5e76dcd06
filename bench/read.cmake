# SPDX-License-Identifier: GPL-3.0-or-later
# A Read in real time on the simulated chip: prints its length against the
# nominal time and the shortest wait against the asked.
add_executable(bench_read_sim ${CMAKE_CURRENT_LIST_DIR}/read_sim.cpp)
target_link_libraries(bench_read_sim PRIVATE gds_isp gds_cable gds_warnings)
