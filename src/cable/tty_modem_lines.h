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

#include "cable/ioctl.h"
#include "cable/modem_cable.h"
#include "os/status.h"

namespace gds {

// The lines of `path`, or, when it cannot be used, the line for the user
// (the device, the system's message and the fix: the group to join); the
// caller then speaks through MakeAbsentModemLines, on which every status
// read finds no cable.
Result<std::unique_ptr<ModemLines>> OpenTtyModemLines(const std::string& path, Ioctl ioctl = {});

}  // namespace gds
