# gds_ports: the parallel-port backends behind PortIo and the choice
# between them. Only the ppdev backend talks to the OS.
add_library(gds_ports STATIC
  sim_cable.cpp
  vcd_trace.cpp
  cable_config.cpp)
# A browser has no parallel port: there the ppdev choice finds none.
if(EMSCRIPTEN)
  target_sources(gds_ports PRIVATE ${PROJECT_SOURCE_DIR}/src/pc/web/no_parport.cpp)
else()
  target_sources(gds_ports PRIVATE ppdev_port.cpp)
endif()
target_include_directories(gds_ports PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_ports PUBLIC gds_platform PRIVATE gds_warnings)
