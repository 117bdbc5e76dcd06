// SPDX-License-Identifier: GPL-3.0-or-later
// The ioctl calls a device backend makes on a descriptor it holds (the
// parallel port's ppdev, a serial port's modem lines), replaceable so that
// tests can play a device that is busy, unplugged part-way or failing: there
// is rarely a real port to test on. An empty one means the real ioctl; like
// it, it returns -1 with errno set on failure.
#pragma once

#include <functional>

namespace gds {

using Ioctl = std::function<int(int fd, unsigned long request, void* argument)>;

}  // namespace gds
