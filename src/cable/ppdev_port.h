// SPDX-License-Identifier: GPL-3.0-or-later
// The real cable, through Linux's parallel-port device (ppdev): the bases
// 0x378, 0x278 and 0x3BC map to one /dev/parportN each. No direct port I/O:
// that needs CAP_SYS_RAWIO and fights the kernel's own parport driver.
//
// Each device is opened on its first use and claimed exclusively (PPEXCL,
// then PPCLAIM), so no other program or driver can disturb the wire in the
// middle of a row. PPCLAIM itself waits for a port that another device has
// claimed, and O_NONBLOCK does not change that; but an exclusive claim is
// refused at once (ENXIO) while any other device is registered on the port,
// and PPEXCL is given on a fresh descriptor every time, so the claim never
// has anything to wait for. A port that is missing, cannot be opened or is
// busy behaves as a port without the cable (reads 0xFF) and says why once.
// A claimed port whose ioctl fails has gone from under us (its driver or
// card removed): it says why once and the cable is lost, so that the
// command stops instead of taking the 0xFF it then reads for the chip's.
//
// Registers: base -> PPRDATA / PPWDATA, base + 1 -> PPRSTATUS,
// base + 2 -> PPWCONTROL (PPRCONTROL for reads). Released and closed when
// the object goes.
#pragma once

#include <array>
#include <string>

#include "cable/ioctl.h"
#include "cable/warning.h"
#include "isp/port_io.h"

namespace gds {

struct PpdevDevice {
  std::string path;       // empty: no port at this base
  bool optional = false;  // a missing device is no port at all, not a fault
};

class PpdevPort : public PortIo {
 public:
  // devices[i] serves kPortBases[i]. An optional device that does not exist
  // now is left out (the default /dev/parport1 and 2 on most machines).
  PpdevPort(const std::array<PpdevDevice, 3>& devices, CableWarning warn, Ioctl ioctl = {});
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  std::string Describe() const override;
  bool Lost() const override { return lost_; }

 private:
  enum class State : uint8_t { Absent, Unopened, Claimed, Failed };
  struct Device {
    std::string path;
    State state = State::Absent;
    int fd = -1;
  };

  // The claimed device behind `address` and the register offset, or null.
  Device* Claimed(uint16_t address, uint16_t& offset);
  void Open(Device& device);
  void Fail(Device& device, const std::string& why);
  int Call(int fd, unsigned long request, void* argument = nullptr);

  std::array<Device, 3> devices_;
  CableWarning warn_;
  Ioctl ioctl_;
  bool lost_ = false;
};

}  // namespace gds
