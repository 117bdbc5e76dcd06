# SPDX-License-Identifier: GPL-3.0-or-later
# The millisecond wait: mean, median and extremes of 1, 70 and 500 ms waits,
# without a window and (when a display is there) with the window open.
add_executable(bench_wait ${CMAKE_CURRENT_LIST_DIR}/wait_accuracy.cpp)
target_link_libraries(bench_wait PRIVATE gds_os gds_pc_sdl gds_warnings)

# Lateness made on purpose: preloaded into a benchmark (or gdsprog under
# bench_gdsprog), it makes every accurate wait's sleep wake late.
add_library(bench_late_wake SHARED ${CMAKE_CURRENT_LIST_DIR}/late_wake.cpp)
target_link_libraries(bench_late_wake PRIVATE ${CMAKE_DL_LIBS} gds_warnings)
