# Tests of the parallel-port backends: the simulated chip and cable, the
# environment that chooses a cable, ppdev, the wire trace.
gds_add_test(port_backends_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sim_chip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sim_cable_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_ppdev_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcd_trace_test.cpp
  LIBS gds_ports gds_isp gds_test_support)

# The cables without a parallel port, through their seams.
gds_add_test(cable_backends_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pin_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cable_backends_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cable_faults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cable_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cable_list_test.cpp
  LIBS gds_ports gds_isp gds_design gds_test_support)
