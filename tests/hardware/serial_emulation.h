// SPDX-License-Identifier: GPL-3.0-or-later
// A USB-serial adapter's port, /dev/ttyUSB<n>, as the program's tty ioctls
// meet it: the modem lines (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC), break
// on and off, exclusive mode; the terminal settings go to the
// pseudo-terminal umockdev puts behind the node, and locks (flock) are the
// kernel's own on it. Every call takes its time, as on an adapter where each
// is a USB control transfer, and a simulated chip sits on the lines, wired
// by a pin map over the serial pins (TTL levels: an asserted signal is a low
// pin).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "cable/pin_map.h"
#include "support/fake_cables.h"
#include "testbed.h"

namespace gds::hw {

class SerialEmulation : public IoctlDevice {
 public:
  // `call_us`: what each modem call costs, give or take a quarter.
  SerialEmulation(int number, const PinMap& wiring, Later& later, uint64_t call_us = 300);

  std::string Record() const;
  std::string Node() const { return "/dev/ttyUSB" + std::to_string(number_); }
  // The adapter's serial number in its USB descriptor.
  std::string Serial() const { return "PL2303S" + std::to_string(number_); }

  void OnOpened(void* client) override;
  void OnIoctl(std::shared_ptr<IoctlCall> call) override;

  // A copy, taken under the emulation's lock.
  test::WiredChip FarEnd();
  int ModemCalls() const { return calls_; }
  // Whether the port is in exclusive mode now, and how often it was put in it.
  bool Exclusive() const { return exclusive_; }
  int ExclusiveClaims() const { return exclusive_claims_; }

 private:
  void Apply(IoctlCall& call);
  void Drive();
  int Bits() const;

  int number_;
  Later& later_;
  uint64_t call_us_;
  std::mutex mutex_;
  test::WiredChip far_end_;
  bool dtr_ = false, rts_ = false, brk_ = false;
  bool exclusive_ = false;
  int exclusive_claims_ = 0;
  int calls_ = 0;
  uint64_t busy_until_us_ = 0;
  uint32_t jitter_ = 12345;
};

}  // namespace gds::hw
