// SPDX-License-Identifier: GPL-3.0-or-later
// An FTDI USB adapter as the kernel's usbfs shows it to libusb-1.0 (and
// libftdi1 above it): the device's sysfs record with its descriptors, and
// the ioctls on its node (/dev/bus/usb/BBB/DDD): capabilities, claiming an
// interface and detaching the serial driver, USB request blocks submitted,
// reaped and discarded. An FT232R (one channel) or an FT2232H (A and B).
//
// What the chip does with them:
// - control requests: reset and purge, latency timer, baud rate (decoded
//   from libftdi's divisor), bit mode, reading the pins, string
//   descriptors;
// - bulk OUT bytes go into the channel's buffer and are clocked out one a
//   tick of its pin clock; in synchronous bit-bang each byte drives the
//   output pins and, just before, takes one sample of all eight, which
//   waits in the chip for the host (the clock stops while that buffer is
//   full); in the other modes the bytes are taken and nothing comes back;
// - bulk IN: packets of the endpoint's size, each the two modem-status
//   bytes and up to (size - 2) samples, sent when full or when the latency
//   timer runs out (then short, perhaps with no sample); a request block
//   completes when full or on a short packet.
// The pin clock is the test's: ticks a millisecond at the first baud rate
// the backend asks for, in proportion for the others.
//
// Reaps: libusb polls the node and reaps without waiting. The node is a
// plain file, which polls ready at once, so a reap with nothing to give is
// answered when something completes (at most 2 ms later): the program then
// waits in the reap as it would in poll, rather than spinning.
//
// A simulated chip sits on the pins of each channel that has a wiring.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cable/pin_map.h"
#include "support/fake_cables.h"
#include "testbed.h"

namespace gds::hw {

struct FtdiModel {
  const char* name;  // as the backend names it
  uint16_t pid;
  uint16_t bcd_device;  // how libftdi tells the chip types apart
  int channels;
  int packet_size;     // of the bulk endpoints: 64 at full speed, 512 at high speed
  size_t to_pins_fifo;  // bytes the chip holds on their way to the pins, each channel
  size_t to_host_fifo;  // samples it holds on their way to the host
  const char* speed;    // sysfs: "12" or "480"
  const char* product;
};
FtdiModel Ft232r();
FtdiModel Ft2232h();

// Faults made by the emulated adapter.
struct FtdiFaults {
  bool busy = false;  // another program holds the interface: claiming it is refused (EBUSY)
  // After this many more samples sent (counted from SetFaults), the IN
  // endpoint halts: every request block on it ends with a stall (EPIPE)
  // until the endpoint is cleared.
  int64_t stall_after_samples = -1;
  // After this many more samples sent (counted from SetFaults), the adapter
  // stops answering: nothing is clocked, no packet is sent, nothing
  // completes.
  int64_t silent_after_samples = -1;
  // Packets carry at most this many samples (short packets all the time).
  int short_packets = 0;
  // Every this many request blocks on the IN endpoint, one completes this
  // much later than its data was due.
  int late_every = 0;
  uint64_t late_us = 0;
  // The cable's own faults, between the adapter and the far end: the
  // levels its pins show for those the adapter would give them (a pin tied
  // to GND or VCC, two bridged, two wires swapped). Both the far end and
  // the adapter's own samples see them.
  std::function<uint8_t(uint8_t)> wire;
};

class FtdiEmulation : public IoctlDevice {
 public:
  // `wirings[c]`: the cable on channel c, or none. `ticks_per_ms`: the
  // pin clock at the first baud rate the backend sets.
  FtdiEmulation(const FtdiModel& model, std::string serial, int device_number,
                std::vector<std::optional<PinMap>> wirings, double ticks_per_ms, Later& later);
  ~FtdiEmulation() override;

  std::string Record() const;
  std::string Node() const;
  std::string SysPath() const;
  const std::string& Serial() const { return serial_; }

  void OnIoctl(std::shared_ptr<IoctlCall> call) override;
  void OnClosed(void* client) override;

  void SetFaults(const FtdiFaults& faults);
  // Unplugged: every request block in flight ends (ESHUTDOWN), and every
  // call from now on finds no device (ENODEV). The caller removes the
  // sysfs record.
  void Unplug();

  // A copy of channel c's far end, taken under the emulation's lock.
  test::WiredChip FarEnd(int channel);
  // A cell of channel c's chip that keeps `value` whatever is programmed:
  // a chip that fails its verify.
  void StickCell(int channel, int row, int cell, uint8_t value);
  // What the emulated chip saw, for the tests' checks.
  struct Seen {
    std::vector<uint8_t> bit_modes;  // each SET_BITMODE's mode, in order
    uint64_t samples = 0;            // sent to the host, all channels
  };
  Seen Observed();

 private:
  struct Urb;
  struct Channel;
  struct Client;

  void Submit(const std::shared_ptr<IoctlCall>& call);
  void Reap(const std::shared_ptr<IoctlCall>& call);
  void Discard(const std::shared_ptr<IoctlCall>& call);
  void TryReap(const std::shared_ptr<IoctlCall>& call, IoctlCall::Block slot, uint64_t give_up_us);
  bool Control(Urb& urb, uint64_t now_us);
  void Advance(uint64_t now_us);
  void AdvanceChannel(Channel& channel, uint64_t now_us);
  void Tick(Channel& channel, double time_us);
  void SendPacket(Channel& channel, double time_us, bool short_packet);
  uint64_t NextEventUs(uint64_t now_us);
  void Complete(Urb& urb, int status, double time_us);
  uint8_t PinLevels(const Channel& channel) const;
  double TicksPerUs(int baud) const;

  FtdiModel model_;
  std::string serial_;
  int device_number_;
  double ticks_per_ms_;
  Later& later_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::map<void*, std::unique_ptr<Client>> clients_;
  // By their program and their address in it: two programs under the
  // sanitizers put their blocks at the same addresses.
  std::map<std::pair<void*, uint64_t>, std::unique_ptr<Urb>> urbs_;
  FtdiFaults faults_;
  bool gone_ = false;
  Seen seen_;
  uint64_t in_urbs_ = 0;
};

}  // namespace gds::hw
