# SPDX-License-Identifier: GPL-3.0-or-later
# One frame in the real SDL window: canvas to texture and present. Needs a
# display (tools/bench.sh runs it under its own Xvfb).
if(benchmark_FOUND)
  add_executable(frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp)
  target_link_libraries(frame_bench PRIVATE gds_pc_sdl benchmark::benchmark gds_warnings)
endif()
