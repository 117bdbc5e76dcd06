# SPDX-License-Identifier: GPL-3.0-or-later
# The editor's own drawing, on the headless platform: DrawMatrix for the
# three chip sizes, a click's toggle and redraw, the first screen.
if(benchmark_FOUND)
  add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
  target_include_directories(ui_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(ui_bench PRIVATE gds_ui gds_pc_headless benchmark::benchmark gds_warnings)
endif()
