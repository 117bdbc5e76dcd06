# gds_ports: the parallel-port backends behind PortIo and the choice
# between them. Only the ppdev backend talks to the OS.
add_library(gds_ports STATIC
  sim_cable.cpp
  ppdev_port.cpp
  vcd_trace.cpp
  cable_config.cpp)
target_include_directories(gds_ports PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_ports PUBLIC gds_platform PRIVATE gds_warnings)
