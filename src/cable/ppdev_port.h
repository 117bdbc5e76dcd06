// SPDX-License-Identifier: GPL-3.0-or-later
// The real cable, through Linux's parallel-port device (ppdev). A PC has up
// to three parallel ports, at the I/O bases 0x378, 0x278 and 0x3BC, tried
// in that order: these are the cable's three places, one /dev/parportN
// each. No direct port I/O: that needs CAP_SYS_RAWIO and fights the
// kernel's own parport driver.
//
// This is the one backend that knows a port's registers: data (base),
// status (base + 1, read only) and control (base + 2, written only). The
// lines are register bits, active high, wired as the table in
// ppdev_port.cpp says (pins of the 25-pin connector): data, clock and mode
// on data bits 0, 1 and 2, sense_out on data bit 6, sense_in on status bit
// 5, the reply on status bit 6. Every line change is a read-modify-write of
// the data register, so the bits the cable does not use keep whatever the
// port holds; the lines at rest are a data and a control register of 0.
// Through ppdev: PPRDATA / PPWDATA, PPRSTATUS, PPWCONTROL.
//
// Each device is opened and claimed exclusively (PPEXCL, then PPCLAIM) when
// the backend is made, so no other program or driver can disturb the wire
// in the middle of a row. PPCLAIM itself waits for a port that another
// device has claimed, and O_NONBLOCK does not change that; but an exclusive
// claim is refused at once (ENXIO) while any other device is registered on
// the port, and PPEXCL is given on a fresh descriptor, so the claim never
// has anything to wait for. A port that is missing, cannot be opened or is
// busy says why once and behaves as a port without the cable: its sets go
// nowhere, its inputs float high. A claimed port whose ioctl fails has gone
// from under us (its driver or card removed): it says why once and the
// cable is lost, so that the command stops instead of taking the high
// inputs it then reads for the chip's. Released and closed when the object
// goes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cable/cable_type.h"
#include "cable/ioctl.h"
#include "cable/warning.h"
#include "isp/cable.h"

namespace gds {

// The I/O bases of the three places, in the order they are tried.
constexpr std::array<uint16_t, 3> kPortBases = {0x378, 0x278, 0x3BC};

// The parallel port's row: GDS_CABLE=ppdev, one device a place in
// GDS_PARPORT0..2; --port names the first and empties the others.
extern const CableType kPpdevCable;

struct PpdevDevice {
  std::string path;       // empty: no port at this base
  bool optional = false;  // a missing device is no port at all, not a fault
};

class PpdevPort : public Cable {
 public:
  // devices[i] serves place i, the base kPortBases[i]. An optional device
  // that does not exist now is left out (the default /dev/parport1 and 2
  // on most machines).
  PpdevPort(const std::array<PpdevDevice, 3>& devices, CableWarning warn, Ioctl ioctl = {});
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  int Places() const override { return static_cast<int>(kPortBases.size()); }
  void Choose(int place) override;
  void Rest() override;
  bool Opened() const override { return opened_; }
  std::string Describe() const override;
  bool Lost() const override { return lost_; }

 private:
  enum class State : uint8_t { Absent, Claimed, Failed };
  struct Device {
    std::string path;
    State state = State::Absent;
    int fd = -1;
  };

  // The claimed device at the chosen place, or null.
  Device* Chosen();
  void Open(Device& device);
  void Fail(Device& device, const std::string& why);
  int Call(int fd, unsigned long request, void* argument = nullptr);
  // One register access; false when it failed, and the device with it.
  bool Access(Device& device, unsigned long request, unsigned char& byte, const char* what);

  std::array<Device, 3> devices_;
  bool opened_ = false;  // a device was claimed when the backend was made
  int place_ = 0;
  CableWarning warn_;
  Ioctl ioctl_;
  bool lost_ = false;
};

}  // namespace gds
