// SPDX-License-Identifier: GPL-3.0-or-later
// The cables the computer can reach, from a device tree a test makes and
// the USB adapters a fake bus lists.
#include "cable/cable_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "port_test_support.h"
#include "support/fake_cables.h"

namespace gds::test {
namespace {

namespace fs = std::filesystem;

TEST(ListCables, EveryKindInTableOrderEachByNumber) {
  TempDir dir;
  const std::string dev = (dir / "dev");
  const std::string sys = (dir / "sys");
  fs::create_directories(dev);
  for (const char* node : {"parport0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "gpiochip0",
                           "gpiochip1", "ttyprintk", "parportX"}) {
    WriteText(dev + "/" + node, "");
  }
  // ttyS0 is a real UART, ttyS1 one of those Linux makes whether or not.
  fs::create_directories(sys + "/class/tty/ttyS0");
  fs::create_directories(sys + "/class/tty/ttyS1");
  WriteText(sys + "/class/tty/ttyS0/type", "4\n");
  WriteText(sys + "/class/tty/ttyS1/type", "0\n");
  fs::create_directories(sys + "/bus/usb-serial/drivers/ftdi_sio");
  fs::create_directories(sys + "/class/tty/ttyUSB2/device");
  fs::create_directory_symlink(sys + "/bus/usb-serial/drivers/ftdi_sio", sys + "/class/tty/ttyUSB2/device/driver");

  VirtualClock clock;
  WiredChip far_end(FtdiPins().defaults);
  FtdiScript script;
  script.devices.push_back(FtdiDeviceInfo{3, 9, 0x0403, 0x6014, "", "", "Access denied (insufficient permissions)"});
  FtdiRecord ftdi;
  GpioRecord gpio;
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(script, ftdi, far_end, clock, PassTime{}); };
  int opened = 0;
  seams.gpio = [&]() -> std::unique_ptr<GpioChip> {
    GpioScript chip;
    chip.open_error = opened++ == 0 ? 0 : EACCES;
    return std::make_unique<FakeGpioChip>(chip, gpio, far_end, clock, PassTime{});
  };

  std::vector<std::string> listed;
  for (const SeenCable& cable : ListCables(seams, DeviceFolders{dev, sys})) {
    listed.push_back(std::string(CableTypeOf(cable.kind).name) + " " + cable.device + ": " + cable.details);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "ppdev " + dev + "/parport0: parallel port",
                        "ftdi A50285BI: FT232R USB UART, 0403:6001 at USB 1/4",
                        "ftdi 3/9: FTDI adapter, 0403:6014 at USB 3/9; serial number unreadable (Access denied "
                        "(insufficient permissions))",
                        "serial " + dev + "/ttyUSB2: serial port, driver ftdi_sio",
                        "serial " + dev + "/ttyUSB10: serial port",
                        "serial " + dev + "/ttyACM0: serial port",
                        "serial " + dev + "/ttyS0: serial port on the computer",
                        "gpio " + dev + "/gpiochip0: pinctrl-bcm2835, 54 lines",
                        "gpio " + dev + "/gpiochip1: cannot be opened (Permission denied)",
                    }));
  EXPECT_EQ(ftdi.transfers, 0);
  EXPECT_EQ(ftdi.calls, (std::vector<std::string>{"find"})) << "listing opens no adapter";
}

// Two USB serial adapters of one kind are told apart by their serial
// numbers, a level (ttyACM) or two (ttyUSB) above the tty's device.
TEST(ListCables, AUsbSerialPortSaysItsAdaptersSerialNumber) {
  TempDir dir;
  const std::string dev = (dir / "dev");
  const std::string sys = (dir / "sys");
  const std::string usb = sys + "/devices/pci0000:00/usb1";
  fs::create_directories(dev);
  struct Port {
    const char* tty;
    const char* device;  // the tty's device, under usb
    const char* adapter;  // the USB device with the serial number
    const char* serial;
  };
  const Port ports[] = {{"ttyUSB0", "/1-1/1-1:1.0/ttyUSB0", "/1-1", "A50285BI"},
                        {"ttyACM0", "/1-2/1-2:1.0", "/1-2", "FT4ACM01"},
                        {"ttyUSB1", "/1-3/1-3:1.0/ttyUSB1", "/1-3", nullptr}};
  for (const Port& port : ports) {
    WriteText(dev + "/" + port.tty, "");
    fs::create_directories(usb + port.device);
    WriteText(usb + port.adapter + "/idVendor", "0403\n");
    if (port.serial != nullptr) WriteText(usb + port.adapter + "/serial", std::string(port.serial) + "\n");
    fs::create_directories(sys + "/class/tty/" + port.tty);
    fs::create_directory_symlink(usb + port.device, sys + "/class/tty/" + port.tty + "/device");
  }
  const DeviceFolders folders{dev, sys};
  EXPECT_EQ(UsbSerialNumberOf("ttyUSB0", folders), "A50285BI");
  EXPECT_EQ(UsbSerialNumberOf("ttyACM0", folders), "FT4ACM01");
  EXPECT_EQ(UsbSerialNumberOf("ttyUSB1", folders), "");
  EXPECT_EQ(UsbSerialNumberOf("ttyS0", folders), "");
  std::vector<std::string> listed;
  VirtualClock clock;
  WiredChip far_end(FtdiPins().defaults);
  FtdiScript script;
  FtdiRecord ftdi;
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(script, ftdi, far_end, clock, PassTime{}); };
  for (const SeenCable& cable : ListCables(seams, folders)) {
    if (cable.kind == CableKind::Serial) listed.push_back(cable.device + ": " + cable.details);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{dev + "/ttyUSB0: serial port, serial number A50285BI",
                                              dev + "/ttyUSB1: serial port",
                                              dev + "/ttyACM0: serial port, serial number FT4ACM01"}));
}

}  // namespace
}  // namespace gds::test
