// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cable/device_access.h"

namespace gds {

PpdevPort::PpdevPort(const std::array<PpdevDevice, 3>& devices, CableWarning warn, Ioctl ioctl)
    : warn_(std::move(warn)), ioctl_(std::move(ioctl)) {
  for (size_t i = 0; i < devices.size(); ++i) {
    Device& device = devices_[i];
    device.path = devices[i].path;
    if (device.path.empty()) continue;
    struct stat info {};
    if (devices[i].optional && ::stat(device.path.c_str(), &info) != 0) continue;
    device.state = State::Unopened;
  }
}

PpdevPort::~PpdevPort() {
  for (Device& device : devices_) {
    if (device.state != State::Claimed) continue;
    Call(device.fd, PPRELEASE);
    ::close(device.fd);
  }
}

int PpdevPort::Call(int fd, unsigned long request, void* argument) {
  return ioctl_ ? ioctl_(fd, request, argument) : ::ioctl(fd, request, argument);
}

void PpdevPort::Fail(Device& device, const std::string& why) {
  if (device.fd >= 0) ::close(device.fd);
  device.fd = -1;
  device.state = State::Failed;
  if (warn_) warn_(why);
}

void PpdevPort::Open(Device& device) {
  const std::string& path = device.path;
  device.fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (device.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return Fail(device, path + ": " + ErrorText(error) + GroupHint(path));
    if (error == ENOENT || error == ENXIO || error == ENODEV) {
      return Fail(device, path + ": " + ErrorText(error) + " (no parallel port there, or the ppdev module is not loaded)");
    }
    return Fail(device, path + ": " + ErrorText(error));
  }
  // Exclusive before the claim: it only works on a device not yet registered.
  if (Call(device.fd, PPEXCL) != 0) {
    const int error = errno;  // before building the message, which may allocate
    return Fail(device, path + ": not a parallel-port device (" + ErrorText(error) + ")");
  }
  if (Call(device.fd, PPCLAIM) != 0) {
    const int error = errno;
    if (error == ENXIO || error == EBUSY || error == EAGAIN || error == EINTR) {
      return Fail(device, path + " is busy: another program has claimed it, or a driver such as lp holds the port");
    }
    return Fail(device, path + ": cannot claim the port (" + ErrorText(error) + ")");
  }
  int reverse = 0;  // data lines driven by the PC: they carry the clock and the data to the chip
  if (Call(device.fd, PPDATADIR, &reverse) != 0) {
    const int error = errno;
    Call(device.fd, PPRELEASE);
    return Fail(device, path + ": cannot drive the data lines (" + ErrorText(error) + ")");
  }
  device.state = State::Claimed;
}

PpdevPort::Device* PpdevPort::Claimed(uint16_t address, uint16_t& offset) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (address < kPortBases[i] || address > kPortBases[i] + kControlOffset) continue;
    Device& device = devices_[i];
    offset = static_cast<uint16_t>(address - kPortBases[i]);
    if (device.state == State::Unopened) Open(device);
    return device.state == State::Claimed ? &device : nullptr;
  }
  return nullptr;
}

uint8_t PpdevPort::In(uint16_t address) {
  uint16_t offset = 0;
  Device* device = Claimed(address, offset);
  if (device == nullptr) return 0xFF;
  const unsigned long request = offset == 0 ? PPRDATA : offset == kStatusOffset ? PPRSTATUS : PPRCONTROL;
  unsigned char value = 0xFF;  // the ioctls move exactly one byte
  if (Call(device->fd, request, &value) != 0) {
    const int error = errno;
    Call(device->fd, PPRELEASE);
    lost_ = true;
    Fail(*device, device->path + ": reading the port failed (" + ErrorText(error) + ")");
    return 0xFF;
  }
  return value;
}

void PpdevPort::Out(uint16_t address, uint8_t value) {
  uint16_t offset = 0;
  Device* device = Claimed(address, offset);
  if (device == nullptr || offset == kStatusOffset) return;  // the status register cannot be written
  const unsigned long request = offset == 0 ? PPWDATA : PPWCONTROL;
  unsigned char byte = value;
  if (Call(device->fd, request, &byte) != 0) {
    const int error = errno;
    Call(device->fd, PPRELEASE);
    lost_ = true;
    Fail(*device, device->path + ": writing the port failed (" + ErrorText(error) + ")");
  }
}

std::string PpdevPort::Describe() const {
  std::string paths;
  for (const Device& device : devices_) {
    if (device.state == State::Absent) continue;
    if (!paths.empty()) paths += ", ";
    paths += device.path;
  }
  return paths.empty() ? "Cable: no parallel port" : "Cable: " + paths;
}

}  // namespace gds
