// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_emulation.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace gds::hw {

// Puts a simulated chip behind a USB-serial port: modem and break ioctls become pin levels on the
// chip, and the chip's levels come back as modem status bits. OnIoctl answers exclusive-mode calls
// at once, passes terminal settings to the pseudo-terminal and queues modem calls on the Later
// queue, which runs Apply when each is due. Apply changes the line flags and Drive hands the
// resulting levels to the chip. Calls arrive on one thread and are applied on another, so the
// mutex guards the flags, the chip and the timing; once the port is in use, Drive and Bits count
// on their caller to hold it.
SerialEmulation::SerialEmulation(int number, const PinMap& wiring, Later& later, uint64_t call_us)
    : number_(number), later_(later), call_us_(call_us), far_end_(wiring) {
  Drive();  // at rest: every output high, nothing asserted
}

std::string SerialEmulation::Record() const {
  // The adapter with its serial number, its interface, the usb-serial port
  // its driver made, and the tty on it; `gdsprog cables` names the port's
  // driver.
  const std::string name = "ttyUSB" + std::to_string(number_);
  // Port 0 sits at 1-7 and port 1 at 1-8, so that two adapters in one testbed do not share a
  // device path.
  const std::string place = "1-" + std::to_string(7 + number_);
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + place;
  const std::string port = usb + "/" + place + ":1.0/" + name;
  return "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=067b\nA: idProduct=2303\nA: serial=" +
         Serial() + "\n\n" +
         "P: " + usb + "/" + place + ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=pl2303\n\n" +
         "P: " + port + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=pl2303\nL: driver=../../../../../../../bus/usb-serial/drivers/pl2303\n\n" +
         "P: " + port + "/tty/" + name + "\nN: " + name + "\nE: DEVNAME=/dev/" + name +
         "\nE: SUBSYSTEM=tty\nE: MAJOR=188\nE: MINOR=" + std::to_string(number_) + "\nA: dev=188:" +
         std::to_string(number_) + "\nL: device=../..\n";
}

test::WiredChip SerialEmulation::FarEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  return far_end_;
}

void SerialEmulation::Drive() {
  far_end_.Drive(
      [this](int pin) -> uint8_t {
        // After an open, DTR and RTS are both 0 here while TXD stays at 1.
        switch (pin) {
          case kSerialDtr: return dtr_ ? 0 : 1;
          case kSerialRts: return rts_ ? 0 : 1;
          case kSerialTxd: return brk_ ? 0 : 1;  // a break holds TXD at space
          default: return 1;
        }
      },
      NowUs());
}

void SerialEmulation::OnOpened(void*) {
  // Linux raises DTR and RTS when the port opens.
  std::lock_guard<std::mutex> lock(mutex_);
  dtr_ = rts_ = true;
  Drive();
}

// Outputs are reported from the flags, inputs from the chip: both outputs asserted and CTS pulled
// low give DTR, RTS and CTS together.
int SerialEmulation::Bits() const {
  int bits = (dtr_ ? TIOCM_DTR : 0) | (rts_ ? TIOCM_RTS : 0);
  // An input is asserted when its pin is low.
  if (far_end_.InputLevel(kSerialCts) == 0) bits |= TIOCM_CTS;
  if (far_end_.InputLevel(kSerialDsr) == 0) bits |= TIOCM_DSR;
  if (far_end_.InputLevel(kSerialDcd) == 0) bits |= TIOCM_CD;
  if (far_end_.InputLevel(kSerialRi) == 0) bits |= TIOCM_RI;
  return bits;
}

void SerialEmulation::OnIoctl(std::shared_ptr<IoctlCall> call) {
  const unsigned long request = call->Request();
  switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCSBRK:
    case TIOCCBRK:
      break;
    case TIOCEXCL:
    case TIOCNXCL: {
      std::lock_guard<std::mutex> lock(mutex_);
      exclusive_ = request == TIOCEXCL;
      if (exclusive_) ++exclusive_claims_;
      call->Answer(0);
      return;
    }
    case TIOCGEXCL: {
      int* value = reinterpret_cast<int*>(call->Pointed(sizeof(int)));
      if (value == nullptr) {
        call->Answer(-1, EFAULT);
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      *value = exclusive_ ? 1 : 0;
      call->Answer(0);
      return;
    }
    default: {
      // Terminal settings and the rest: the pseudo-terminal's own answer.
      int error = 0;
      const int result = call->Execute(error);
      call->Answer(result, result < 0 ? error : 0);
      return;
    }
  }
  // A modem call: the levels change when the adapter has done it, one call
  // after another.
  uint8_t* argument = nullptr;
  // The break calls carry no pointer. Checking the others before they are queued lets Apply use
  // the argument without a check of its own.
  if (request != TIOCSBRK && request != TIOCCBRK) {
    argument = call->Pointed(sizeof(int));
    if (argument == nullptr) {
      call->Answer(-1, EFAULT);
      return;
    }
  }
  uint64_t due_us = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jitter_ = jitter_ * 1103515245u + 12345u;
    // At 300 us this is 225 plus 0 to 149, so 225 to 374 us. The generator starts from a fixed
    // seed, which repeats the same series of costs for each new port.
    const uint64_t cost_us = call_us_ * 3 / 4 + (call_us_ / 2) * ((jitter_ >> 16) % 1000) / 1000;
    // A call starts only when the one before is done: two arriving at 1000 us with costs of 300
    // and 250 fall due at 1300 and 1550.
    due_us = std::max(NowUs(), busy_until_us_) + cost_us;
    busy_until_us_ = due_us;
  }
  // The job shares ownership of the call, which keeps it alive until Apply has answered it.
  later_.At(due_us, [this, call] { Apply(*call); });
}

void SerialEmulation::Apply(IoctlCall& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  const unsigned long request = call.Request();
  int* bits = request == TIOCSBRK || request == TIOCCBRK ? nullptr : reinterpret_cast<int*>(call.Pointed(sizeof(int)));
  switch (request) {
    case TIOCMGET: *bits = Bits(); break;
    // TIOCMSET replaces both outputs; TIOCMBIS and TIOCMBIC leave alone a line whose bit is not
    // given.
    case TIOCMSET:
      dtr_ = (*bits & TIOCM_DTR) != 0;
      rts_ = (*bits & TIOCM_RTS) != 0;
      break;
    case TIOCMBIS:
      if ((*bits & TIOCM_DTR) != 0) dtr_ = true;
      if ((*bits & TIOCM_RTS) != 0) rts_ = true;
      break;
    case TIOCMBIC:
      if ((*bits & TIOCM_DTR) != 0) dtr_ = false;
      if ((*bits & TIOCM_RTS) != 0) rts_ = false;
      break;
    case TIOCSBRK: brk_ = true; break;
    case TIOCCBRK: brk_ = false; break;
    default: break;
  }
  Drive();
  // Answered last, so the chip has seen the new levels before the program's ioctl returns.
  call.Answer(0);
}

}  // namespace gds::hw
