// SPDX-License-Identifier: GPL-3.0-or-later
// The cable on an FTDI USB adapter in synchronous bit-bang mode: an FT232R,
// FT231X or FT232H, or one channel of an FT2232 or FT4232, through Debian's
// libftdi1. The six lines sit on the pins D0..D7 by a PinMap.
//
// Speed. In synchronous bit-bang every byte written drives the outputs for
// one tick of the adapter's clock and brings back one sample of all pins,
// taken just before it. USB adds about a millisecond to every transfer, and
// the link makes thousands of 1 ms waits, so the backend never sleeps on
// them: it queues each line change as one byte and each wait as the current
// byte repeated for as many ticks as the wait lasts, and sends a whole
// stretch in one transfer when a read needs a sample (or when a second of
// wire time is queued). A read then costs the stretch's transfer, and the
// reads that follow it with no set or wait between are served from samples
// of that same transfer: the eight reads of a debounced bit cost one round
// trip. While a transfer runs, the window takes its events (WaitMs(0) on
// the time base, which never throws) at least every 40 ms; when that says
// the program was asked to end, the waits say so (Cable::Wait).
//
// Waits are never shorter on the wire than asked: the wait after a change
// starts with the tick of the change itself, and the ticks per millisecond
// come from the adapter's own clock, measured when the cable is opened (the
// pin rate a baud setting gives differs between chip families). Between
// transfers the pins hold, which only lengthens a wait.
//
// A command's last stretch, after its last read, goes out when the command
// ends (EndCommand), or when the object goes.
//
// Opening: latency timer 1 ms; bit-bang with every pin an input, the idle
// levels written, then the outputs enabled, so the lines do not glitch at
// start. The kernel's serial driver is detached while the cable is held and
// given back, with the UART mode, when the object goes. A device that is
// missing, not allowed, busy or ambiguous gets one line naming it and the
// fix, and the backend acts as a port without the cable; so does one that
// fails later (unplugged), once, with the system's message, and the command
// it failed in stops (Lost).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cable/cable_type.h"
#include "cable/pin_map.h"
#include "cable/pin_readback.h"
#include "cable/warning.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

// GDS_FTDI: which adapter, when several are plugged in.
struct FtdiSelector {
  enum class By : uint8_t { Any, Serial, VidPid, BusDevice };
  By by = By::Any;
  std::string serial;
  uint16_t vid = 0;
  uint16_t pid = 0;
  int bus = 0;
  int device = 0;
  int channel = 0;  // 0..3 for channel A..D of an FT2232 or FT4232
};

// "A50285BI" (a serial number), "0403:6014" (vendor:product, hex) or "1/4"
// (USB bus/device), each optionally with "@B" for the channel. Empty: any.
Status ParseFtdiSelector(std::string_view text, FtdiSelector& selector);

// An adapter as USB lists it.
struct FtdiDeviceInfo {
  int bus = 0;
  int address = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string serial;       // empty when it could not be read
  std::string description;  // the product string, e.g. "FT232R USB UART"
  std::string unreadable;   // why the strings could not be read, or empty
};

// "0403:6001", as lsusb writes a vendor:product.
std::string UsbId(uint16_t vid, uint16_t pid);

enum class FtdiFailure : uint8_t { None, Denied, Busy, Gone, Other };

// A library call's outcome. The failures are told apart: opening names
// the fix for an adapter that is not allowed or busy.
struct FtdiResult {
  FtdiFailure failure = FtdiFailure::None;
  std::string reason;  // the library's or the system's message
  bool ok() const { return failure == FtdiFailure::None; }
};

// How long the adapter took over a transfer's samples as they reached the
// host, from its first block of samples to its last, and how many came in
// that time. What the host did before the first block (submitting the
// transfer, not running) is not in it.
struct SampleSpan {
  uint64_t us = 0;
  size_t samples = 0;
};

// The library calls the backend makes, one adapter at a time: libftdi1 in
// the program, a recording fake in tests and benchmarks.
class FtdiBus {
 public:
  virtual ~FtdiBus() = default;
  // The adapters plugged in: those of this vendor:product, or with 0:0 every
  // one of FTDI's usual products (FT232R, FT2232, FT4232, FT232H, FT-X).
  virtual FtdiResult Find(uint16_t vid, uint16_t pid, std::vector<FtdiDeviceInfo>& found) = 0;
  // Opens one channel of `device` (0 = A), the kernel's serial driver
  // detached until Close. `chip`: the chip's name, e.g. "FT232R".
  virtual FtdiResult Open(const FtdiDeviceInfo& device, int channel, std::string& chip) = 0;
  virtual FtdiResult SetLatencyMs(uint8_t ms) = 0;
  // Synchronous bit-bang, the pins of `outputs` driven (bit n: Dn).
  virtual FtdiResult SetSyncBitbang(uint8_t outputs) = 0;
  virtual FtdiResult SetBaudrate(int baud) = 0;
  virtual FtdiResult Purge() = 0;
  // Writes n bytes and reads back the n samples: in[i] holds the pins as
  // they were just before out[i] drove them. Calls `pump` at least every
  // 40 ms while it waits, so that the window keeps taking its events. With
  // `span`, says how long the samples took to come in.
  virtual FtdiResult Transfer(const uint8_t* out, uint8_t* in, size_t n, const std::function<void()>& pump,
                              SampleSpan* span) = 0;
  // Every pin back to an input, the UART mode and the serial driver back.
  virtual void Close() = 0;
};

// The FTDI cable's row: GDS_CABLE=ftdi, the adapter in GDS_FTDI, its pins
// D0..D7; listed from the USB descriptors. Not in the browser build.
extern const CableType kFtdiCable;

std::unique_ptr<FtdiBus> MakeLibFtdiBus();

// The adapters plugged in that `selector` names, as the backend chooses
// among them when it opens one (one is expected), into `chosen`; not ok
// when the USB devices cannot be listed.
FtdiResult FindFtdiAdapters(FtdiBus& bus, const FtdiSelector& selector, std::vector<FtdiDeviceInfo>& chosen);

class FtdiPort : public Cable, public PinReadback {
 public:
  // Bytes per millisecond expected before the clock is measured, and the
  // baud rate asked for first (libftdi scales it for bit-bang).
  static constexpr uint32_t kExpectedTicksPerMs = 100;
  static constexpr int kBaudRequest = 6250;
  static constexpr uint32_t kStretchMs = 1000;    // the most wire time queued before it is sent
  static constexpr size_t kSamplesPerRead = 8;    // a debounced reply bit reads at least eight

  // Opens and sets up the adapter `selector` names, and measures its clock
  // on `time`. `warn` gets the line when it cannot be used.
  FtdiPort(std::unique_ptr<FtdiBus> bus, const FtdiSelector& selector, const PinMap& pins, Timebase& time,
           CableWarning warn);
  ~FtdiPort() override;
  FtdiPort(const FtdiPort&) = delete;
  FtdiPort& operator=(const FtdiPort&) = delete;

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  bool Opened() const override { return opened_; }
  // "A50285BI", or "A50285BI@B" for channel B; empty without a serial number.
  std::string Identity() const override { return identity_; }
  std::string Describe() const override;
  std::string Measured() const override {
    return "clock " + std::to_string(ticks_per_ms_) + " samples per ms (measured at open)";
  }
  bool Wait(Timebase& time, uint32_t ms) override;
  // Gone in the middle of a command (unplugged): the chip operations stop.
  bool Lost() const override { return lost_; }
  void BeginCommand(int) override {
    lost_ = false;
    ended_ = false;
  }
  // Sends what the command queued after its last read.
  void EndCommand() override { Send(); }

  bool Held() const { return held_; }
  uint32_t TicksPerMs() const { return ticks_per_ms_; }
  // Every pin as the adapter samples it, after what is queued.
  bool ReadPins(uint8_t& pins) override;

 private:
  void Open(const FtdiSelector& selector);
  bool SetUp();
  bool Calibrate();
  double MeasuredTicksPerMs(size_t long_bytes, int rounds, bool until_agreed = false);
  double SpannedTicksPerMs(size_t bytes);
  uint64_t TimedBurst(size_t bytes, SampleSpan* span = nullptr);
  void Fail(const std::string& what, const FtdiResult& status);
  void Queue(uint8_t byte, uint64_t count);
  bool Send();
  uint8_t PinsFor(LineSet high) const;

  std::unique_ptr<FtdiBus> bus_;
  PinMap pins_;
  Timebase& time_;
  CableWarning warn_;
  std::function<void()> pump_;  // not a wait: the window's chance to take its events
  std::string name_;   // in messages: "FTDI adapter A50285BI"
  std::string title_;  // in the title block
  std::string identity_;
  bool held_ = false;
  bool opened_ = false;  // held and set up when it was made
  bool lost_ = false;
  bool ended_ = false;  // a pump said the program was asked to end
  uint32_t ticks_per_ms_ = kExpectedTicksPerMs;
  size_t max_queue_ = kStretchMs * kExpectedTicksPerMs;
  LineSet high_;         // the driven lines high, as last set
  uint8_t outputs_ = 0;  // the pins the end of the queue drives
  // The last queued byte was an access: its tick is the first of the next wait.
  bool access_tick_ = false;
  std::vector<uint8_t> queue_;
  std::vector<uint8_t> received_;
  std::vector<LineSample> fetched_;  // samples not yet read
  size_t next_sample_ = 0;
};

}  // namespace gds
