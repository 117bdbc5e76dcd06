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

#include <functional>
#include <memory>
#include <string>

#include "cable/modem_cable.h"
#include "os/status.h"

namespace gds {

// The ioctl calls made on the open port, replaceable so that tests can play
// an adapter that is unplugged part-way. Empty: the real ioctl.
using TtyIoctl = std::function<int(int fd, unsigned long request, void* argument)>;

// The lines of `path`. When it cannot be used, `result` has the line for
// the user (the device, the system's message and the fix: the group to
// join), and the lines are those of a port that is not there: every status
// read finds no cable.
std::unique_ptr<ModemLines> OpenTtyModemLines(const std::string& path, Status& result, TtyIoctl ioctl = {});

}  // namespace gds
