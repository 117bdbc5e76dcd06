// SPDX-License-Identifier: GPL-3.0-or-later
// ModemLines on a Linux serial port (/dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0):
// one TIOCMSET for DTR and RTS together, TIOCSBRK / TIOCCBRK for TXD,
// TIOCMGET for the inputs; each ioctl only when its lines change.
//
// The port is opened without waiting for a carrier and kept for this
// process alone: TIOCEXCL makes another program's open fail with EBUSY
// (root's excepted), and an flock makes this one busy when a program that
// locks its ports already has it. Its settings are made raw and given back,
// with the break cleared, when the lines are closed.
#pragma once

#include <memory>
#include <string>

#include "cable/cable_type.h"
#include "cable/ioctl.h"
#include "cable/modem_cable.h"
#include "os/status.h"

namespace gds {

// The lines of `path`, or, when it cannot be used, the line for the user
// (the device, the system's message and the fix: the group to join); the
// caller then speaks through MakeAbsentModemLines, on which every read
// finds no cable. Their identity is UsbSerialOfTty(path).
Result<std::unique_ptr<ModemLines>> OpenTtyModemLines(const std::string& path, Ioctl ioctl = {});

// The serial number of the USB adapter a serial port belongs to, as the
// kernel's device tree under `sys` has it: from /sys/class/tty/NAME/device
// up to the USB device, whose `serial` attribute holds it. Empty for a
// port that is no USB adapter's (ttyS0) or an adapter without one.
std::string UsbSerialOfTty(const std::string& path, const std::string& sys = "/sys");

// The serial cable's row on Linux's ttys: GDS_CABLE=serial, the port in
// GDS_SERIAL, the modem lines as its pins; listed from /dev's USB, modem
// and on-board serial ports.
extern const CableType kSerialCable;

}  // namespace gds
