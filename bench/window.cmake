# SPDX-License-Identifier: GPL-3.0-or-later
# The real program measured from outside by an X client: start-up, CPU
# while waiting, press-to-screen latency, the whole Read command, memory.
# Needs Xlib and XTest (libx11-dev, libxtst-dev) to build and an X server
# to run (tools/bench.sh starts Xvfb).
pkg_check_modules(GDS_XTEST QUIET IMPORTED_TARGET x11 xtst)
if(GDS_XTEST_FOUND)
  add_executable(bench_window ${CMAKE_CURRENT_LIST_DIR}/window_probe.cpp)
  target_link_libraries(bench_window PRIVATE PkgConfig::GDS_XTEST gds_warnings)
else()
  message(STATUS "bench_window left out: Xlib or XTest not found (tools/install-deps.sh installs them)")
endif()
