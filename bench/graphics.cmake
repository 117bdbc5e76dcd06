# SPDX-License-Identifier: GPL-3.0-or-later
# Canvas speed: a whole editor screen is redrawn after every click.
if(benchmark_FOUND)
  add_executable(graphics_bench ${CMAKE_CURRENT_LIST_DIR}/graphics_bench.cpp)
  target_link_libraries(graphics_bench PRIVATE gds_gfx benchmark::benchmark gds_warnings)
endif()
