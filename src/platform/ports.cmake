# gds_ports: the cable backends behind PortIo and the choice between them.
# Only ppdev, the tty modem lines, libftdi1 and libgpiod talk to the OS;
# the pin maps, the FTDI queue and the serial and GPIO backends run on
# seams that tests replace.
add_library(gds_ports STATIC
  sim_cable.cpp
  device_access.cpp
  ppdev_port.cpp
  pin_map.cpp
  ftdi_port.cpp
  ftdi_bus.cpp
  serial_port.cpp
  tty_modem_lines.cpp
  gpio_port.cpp
  gpio_chip.cpp
  vcd_trace.cpp
  cable_config.cpp
  cable_list.cpp)
target_include_directories(gds_ports PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_ports PUBLIC gds_platform gds_isp
  PRIVATE PkgConfig::LIBFTDI1 PkgConfig::LIBGPIOD PkgConfig::LIBUSB gds_warnings)
