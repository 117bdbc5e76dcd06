// SPDX-License-Identifier: GPL-3.0-or-later
// A PC parallel port as Linux's ppdev shows it, /dev/parport<n>: the
// ioctls of the port's registers and of its ownership, answered as the
// kernel answers them, with the ISP cable (or nothing) on the connector's
// pins.
//
// Ownership, per open file of the node (a "device" in the kernel's terms):
// - PPEXCL before the first claim asks for an exclusive registration; on a
//   file already registered it is refused (EINVAL), unless the file is
//   already exclusive.
// - The first PPCLAIM registers the file with the port. Registration is
//   refused at once (ENXIO) when an exclusive device is registered, or
//   when this one wants to be exclusive and any other is registered. A
//   claim of a port that another device has claimed waits until that one
//   lets it go (the kernel blocks the caller). Claiming twice is EINVAL.
// - PPRELEASE gives the claim back; the registration lasts until the file
//   is closed, which also gives back a claim still held.
// - Every register ioctl wants the claim (EINVAL without it). A request
//   that is not one of those below gets ENOTTY.
//
// Registers:
// - PPWDATA latches the data register onto pins 2..9 (bit 0 on pin 2);
//   PPRDATA reads the latch back. PPDATADIR (an int) with a non-zero value
//   turns the data lines around: the pins are no longer driven and float
//   high, and PPRDATA reads them.
// - PPRSTATUS: bits 3..7 from pins 15, 13, 12, 10 and 11, the port's
//   hardware inverting BUSY (pin 11, bit 7); a pin that nothing drives
//   floats high; bits 0..2 have no pin and read 1 here.
// - PPWCONTROL keeps the four bits the port has pins for (strobe, autofeed,
//   init, select-in), and, as the PC port's driver does, takes bit 5 as a
//   request to turn the data lines around; PPRCONTROL reads the four back.
//
// The cable, when there is one, is wired by the test's own pin map in
// connector pin numbers; behind it sits a simulated chip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cable/pin_map.h"
#include "support/fake_cables.h"
#include "testbed.h"

namespace gds::hw {

// The cable's lines on the 25-pin connector, as the cable is soldered:
// data pin 2, clock 3, mode 4, the presence loop from pin 8 to pin 12, the
// chip's reply on pin 10.
PinMap ParallelCable();

class ParportEmulation : public IoctlDevice {
 public:
  // Port `number`, with the cable wired by `cable` on it, or none.
  ParportEmulation(int number, std::optional<PinMap> cable);
  ~ParportEmulation() override;
  ParportEmulation(const ParportEmulation&) = delete;
  ParportEmulation& operator=(const ParportEmulation&) = delete;

  std::string Record() const;
  std::string Node() const { return "/dev/parport" + std::to_string(number_); }
  std::string SysPath() const;

  void OnOpened(void* client) override;
  void OnIoctl(std::shared_ptr<IoctlCall> call) override;

  // Another program has registered on the port and claimed it (without
  // asking to be alone on it), and keeps it.
  void HeldByAnotherProgram();
  // The port's card has gone: every ioctl on it fails from now on (ENODEV).
  void Unplug();

  // A copy of the cable's far end, taken under the emulation's lock.
  test::WiredChip FarEnd();

  // What the program did with the port, for the checks on its ownership.
  struct Observed {
    int exclusive_claims = 0;  // PPCLAIM of a file that asked for PPEXCL first
    int plain_claims = 0;      // PPCLAIM of a file that did not
    int releases = 0;
    int unanswered = 0;        // requests answered ENOTTY
    std::vector<int> directions;  // every PPDATADIR argument
  };
  Observed Seen();

 private:
  struct File {
    bool exclusive = false;
    bool registered = false;
  };
  static constexpr void* kAnotherProgram = nullptr;

  // Forgets the files that have been closed since; returns their clients,
  // to be dropped once the lock is given up.
  std::vector<void*> Sweep();
  void Handle(const std::shared_ptr<IoctlCall>& call);
  void Answer(IoctlCall& call, File& file);
  uint8_t PinLevel(int pin) const;
  uint8_t Status() const;
  void Drive();
  void LetGo(void* holder);

  int number_;
  std::mutex mutex_;
  std::optional<test::WiredChip> cable_;
  std::map<void*, File> files_;  // each client held; kAnotherProgram for the other program's device
  bool claimed_ = false;
  void* holder_ = nullptr;  // valid while claimed_
  std::vector<std::shared_ptr<IoctlCall>> waiting_;  // claims waiting for the port
  bool gone_ = false;
  uint8_t data_ = 0;
  uint8_t control_ = 0;
  bool reverse_ = false;
  Observed observed_;
};

}  // namespace gds::hw
