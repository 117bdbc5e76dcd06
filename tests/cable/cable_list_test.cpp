// SPDX-License-Identifier: GPL-3.0-or-later
// The cables the computer can reach, from a device tree a test makes and
// the USB adapters a fake bus lists.
#include "cable/cable_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cable/tty_modem_lines.h"
#include "cable_test_support.h"
#include "support/fake_cables.h"

namespace gds::test {
namespace {

namespace fs = std::filesystem;

// Builds small device and system folders inside a temporary folder, passes both to ListCables or
// UsbSerialOfTty, and compares the text that comes back word for word. USB adapters and GPIO chips
// enter through the factories in CableSeams, which hand out fakes, so the listing needs no
// hardware. The fakes refer to the clock, the far end and the records, so these must outlive the
// listing.
TEST(ListCables, EveryKindInTableOrderEachByNumber) {
  TempDir dir;
  const std::string dev = (dir / "dev");
  const std::string sys = (dir / "sys");
  fs::create_directories(dev);
  // The nodes are made out of order: sorted as text, ttyUSB10 would come before ttyUSB2, but the
  // list must go by number. ttyprintk and parportX begin like ports but carry no number, and must
  // not be listed.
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
  // The driver's name is the last part of this link's target. ttyUSB10 gets no entry under sys, so
  // its line below ends after "serial port".
  fs::create_directory_symlink(sys + "/bus/usb-serial/drivers/ftdi_sio", sys + "/class/tty/ttyUSB2/device/driver");

  VirtualClock clock;
  WiredChip far_end(FtdiPins().defaults);
  FtdiScript script;
  // This joins the adapter the script starts with, which gives the A50285BI line below. Having no
  // serial number, it is named by bus and device, 3/9, and the error text goes into its details.
  script.devices.push_back(FtdiDeviceInfo{3, 9, 0x0403, 0x6014, "", "", "Access denied (insufficient permissions)"});
  FtdiRecord ftdi;
  GpioRecord gpio;
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(script, ftdi, far_end, clock, PassTime{}); };
  int opened = 0;
  seams.gpio = [&]() -> std::unique_ptr<GpioChip> {
    GpioScript chip;
    // The first chip opened succeeds and a later one gets EACCES, so the expected lines rely on
    // gpiochip0 being opened first.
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

// A serial port's identity is its USB adapter's serial number, found up
// the kernel's device tree from the tty: a USB serial converter's tty sits
// under its interface, a modem's (ttyACM) is the interface itself.
TEST(UsbSerialOfTty, IsTheSerialNumberOfTheUsbDeviceAboveTheTty) {
  TempDir dir;
  const std::string sys = dir / "sys";
  const std::string usb = sys + "/devices/pci0000:00/0000:00:14.0/usb1";
  const std::string adapter = usb + "/1-1", modem = usb + "/1-2";
  // The serial file sits two folders above ttyUSB0's target but would sit only one above
  // ttyACM0's, so the search cannot climb a fixed number of steps.
  fs::create_directories(adapter + "/1-1:1.0/ttyUSB0");
  fs::create_directories(modem + "/1-2:1.0");
  fs::create_directories(sys + "/devices/platform/serial8250/tty/ttyS0");
  WriteText(adapter + "/idVendor", "0403\n");
  WriteText(adapter + "/serial", "A50285BI\n");
  WriteText(modem + "/idVendor", "2341\n");  // a board without a serial number
  const struct {
    const char* tty;
    std::string device;  // where /sys/class/tty/TTY/device leads
    const char* serial;
  } cases[] = {
      {"ttyUSB0", adapter + "/1-1:1.0/ttyUSB0", "A50285BI"},
      {"ttyACM0", modem + "/1-2:1.0", ""},
      {"ttyS0", sys + "/devices/platform/serial8250", ""},
      {"ttyUSB9", "", ""},  // not in the tree
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tty);
    if (!c.device.empty()) {
      fs::create_directories(sys + "/class/tty/" + c.tty);
      // No folder above the link itself holds a serial file, so the number can only be found by
      // following the link and climbing from its target.
      fs::create_directory_symlink(c.device, sys + "/class/tty/" + c.tty + "/device");
    }
    // No dev folder is made in this test: the name at the end of the path is enough to find the
    // port under sys.
    EXPECT_EQ(UsbSerialOfTty(dir / "dev" + "/" + c.tty, sys), c.serial);
  }
}

// `gdsprog cables` tells two USB serial adapters of one kind apart.
TEST(ListCables, AUsbSerialPortSaysItsAdaptersSerialNumber) {
  TempDir dir;
  const std::string dev = dir / "dev", sys = dir / "sys";
  const std::string adapter = sys + "/devices/pci0000:00/usb1/1-1";
  fs::create_directories(dev);
  fs::create_directories(adapter + "/1-1:1.0/ttyUSB0");
  fs::create_directories(sys + "/class/tty/ttyUSB0");
  WriteText(dev + "/ttyUSB0", "");
  WriteText(adapter + "/idVendor", "0403\n");
  WriteText(adapter + "/serial", "A50285BI\n");
  fs::create_directory_symlink(adapter + "/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
  VirtualClock clock;
  WiredChip far_end(FtdiPins().defaults);
  FtdiScript script;
  FtdiRecord ftdi;
  CableSeams seams;
  seams.ftdi = [&] { return std::make_unique<FakeFtdiBus>(script, ftdi, far_end, clock, PassTime{}); };
  std::vector<std::string> serial;
  for (const SeenCable& cable : ListCables(seams, DeviceFolders{dev, sys})) {
    // The script's own FTDI adapter is listed too, with the same serial number, so the other kinds
    // are dropped to leave the tty's line alone.
    if (cable.kind == CableKind::Serial) serial.push_back(cable.device + ": " + cable.details);
  }
  EXPECT_EQ(serial, std::vector<std::string>{dev + "/ttyUSB0: serial port, serial number A50285BI"});
}

}  // namespace
}  // namespace gds::test
