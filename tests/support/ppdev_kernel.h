// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the kernel's side of ppdev, answering the parallel-port
// backend's ioctl calls (cable/ioctl.h) as the kernel does, on up to three
// ports named by their device paths: the cable's presence loop and a
// simulated chip on one of them, the others ports without a cable. Every
// register access is logged in order, one short token each: the port's
// index, then r (PPRDATA), w (PPWDATA), s (PPRSTATUS), c (PPWCONTROL) or
// k (PPRCONTROL), then the byte in hex, e.g. "0w41". Claims and releases
// are counted, not logged: when a port is claimed is the backend's choice,
// what it does to the registers is the wire's.
#pragma once

#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cable/sim_chip.h"
#include "core/device.h"
#include "os/timebase.h"

namespace gds::test {

class PpdevKernel {
 public:
  // `paths[i]` is port i; `cable_place` the port with the cable (-1: none);
  // `chip_type` the chip on it (0: a cable without a chip).
  PpdevKernel(Timebase& clock, std::array<std::string, 3> paths, int cable_place, int chip_type)
      : clock_(clock), paths_(std::move(paths)), cable_place_(cable_place) {
    if (const Device* device = DeviceOfType(static_cast<int16_t>(chip_type))) chip_.emplace(device->id_byte);
  }

  int Call(int fd, unsigned long request, void* argument) {
    const int place = PlaceOf(fd);
    if (place < 0) return Fail(ENOTTY);
    Port& port = ports_[place];
    if (request == PPEXCL) return port.claimed ? Fail(EBUSY) : 0;
    if (request == PPCLAIM) {
      port.claimed = true;
      ++claims;
      return 0;
    }
    if (!port.claimed) return Fail(EINVAL);
    if (request == PPRELEASE) {
      port.claimed = false;
      ++releases;
      return 0;
    }
    if (request == PPDATADIR) return 0;
    auto& byte = *static_cast<unsigned char*>(argument);
    char op = '?';
    switch (request) {
      case PPWDATA:
        op = 'w';
        port.data = byte;
        if (place == cable_place_ && chip_) chip_->Drive(LineSet::FromBits(byte & kChipLines), clock_.NowUs());
        break;
      case PPRDATA:
        op = 'r';
        byte = port.data;
        break;
      case PPRSTATUS:
        op = 's';
        byte = Status(place);
        break;
      case PPWCONTROL:
        op = 'c';
        port.control = byte;
        break;
      case PPRCONTROL:
        op = 'k';
        byte = port.control;
        break;
      default:
        return Fail(ENOTTY);
    }
    char token[24];
    std::snprintf(token, sizeof token, "%d%c%02x", place, op, byte);
    log.emplace_back(token);
    return 0;
  }

  // A port's data register as the machine left it.
  void Preset(int place, uint8_t data) { ports_[place].data = data; }
  uint8_t Data(int place) const { return ports_[place].data; }
  // Answers the status reads of every port instead of the cable: gets the
  // place and its data register.
  std::function<uint8_t(int place, uint8_t data)> status;

  std::vector<std::string> log;
  int claims = 0;
  int releases = 0;

 private:
  // The cable's wiring: data bits 0..2 to the chip's data, clock and mode
  // (the first three lines, so the bits are the chip's line set), data bit
  // 6 looped back to status bit 5, the chip's reply on status bit 6; an
  // input that nothing drives floats high.
  static constexpr uint8_t kChipLines = 0x07;
  static constexpr uint8_t kLoopOut = 0x40, kLoopIn = 0x20, kReply = 0x40;

  struct Port {
    bool claimed = false;
    uint8_t data = 0;
    uint8_t control = 0;
  };

  static int Fail(int error) {
    errno = error;
    return -1;
  }

  int PlaceOf(int fd) const {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return -1;
    const std::string path(target, static_cast<size_t>(n));
    for (int i = 0; i < 3; ++i) {
      if (!paths_[i].empty() && path == paths_[i]) return i;
    }
    return -1;
  }

  uint8_t Status(int place) const {
    if (status) return status(place, ports_[place].data);
    if (place != cable_place_) return 0xFF;
    uint8_t bits = static_cast<uint8_t>(~(kLoopIn | kReply));
    if ((ports_[place].data & kLoopOut) != 0) bits |= kLoopIn;
    if (!chip_ || chip_->Reply() != 0) bits |= kReply;
    return bits;
  }

  Timebase& clock_;
  std::array<std::string, 3> paths_;
  int cable_place_;
  std::optional<SimChip> chip_;
  std::array<Port, 3> ports_{};
};

}  // namespace gds::test
