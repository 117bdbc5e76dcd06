add_library(gds_ports STATIC
  sim_cable.cpp)
target_include_directories(gds_ports PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_ports PUBLIC gds_platform PRIVATE gds_warnings)
