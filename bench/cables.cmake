# SPDX-License-Identifier: GPL-3.0-or-later
# A whole Read and Program through each cable without a parallel port, on
# its seam, with a fake device taking a real device's time: wall time
# against nominal. The fakes are the tests' own (tests/support).
add_executable(bench_cables ${CMAKE_CURRENT_LIST_DIR}/cables.cpp)
target_include_directories(bench_cables PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_cables PRIVATE gds_cable gds_warnings)
