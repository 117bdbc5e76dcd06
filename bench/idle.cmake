# SPDX-License-Identifier: GPL-3.0-or-later
# CPU used by the real SDL window while the editor waits for a click, and
# during a run of 1 ms waits as a Read makes them. Needs a display.
add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/idle_cpu.cpp)
target_link_libraries(bench_idle PRIVATE gds_pc_sdl gds_warnings)
