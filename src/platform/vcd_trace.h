// A wire trace: wraps a port backend and records every access as a Value
// Change Dump that PulseView and GTKWave open. Six one-bit signals: the
// lines the PC drives (DataLine, ClockLine, ModeLine, SenseOut) as written
// to a data register, and the lines it reads (SenseIn, ReplyLine) as
// sampled from a status register. All three bases land on the same six
// signals, so the cable probe of an empty base shows as a write of 0xFF.
//
// Time is microseconds of the Timebase since the trace began ($timescale
// 1 us: PulseView resamples at the timescale's rate), but never earlier
// than the waits since the access before add up to: a cable that queues
// its line changes and waits (the USB adapter) has them stamped where they
// go on the wire rather than when they were queued. Every signal's value
// is written at #0, because PulseView ignores $dumpvars. Output is buffered
// and written out in large pieces, at least once a second of trace time,
// and completely when the recorder is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/port_io.h"

namespace gds {

class VcdTracePort : public PortIo {
 public:
  // Takes over `file`, already open for writing, and writes the header.
  VcdTracePort(std::unique_ptr<PortIo> inner, Timebase& time, std::FILE* file);
  ~VcdTracePort() override;
  VcdTracePort(const VcdTracePort&) = delete;
  VcdTracePort& operator=(const VcdTracePort&) = delete;

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  std::string Describe() const override { return inner_->Describe(); }
  void Wait(Timebase& time, uint32_t ms) override;

  // Writes out what is buffered.
  void Flush();

 private:
  enum Signal : uint8_t { kData, kClock, kMode, kSenseOut, kSenseIn, kReply, kSignalCount };
  void Record(Signal first, Signal last, uint8_t bits[]);

  std::unique_ptr<PortIo> inner_;
  Timebase& time_;
  std::FILE* file_;
  uint64_t start_us_ = 0;
  uint64_t last_time_us_ = 0;
  uint64_t last_flush_us_ = 0;
  uint64_t wire_us_ = 0;  // the earliest the next access can be on the wire
  uint8_t values_[kSignalCount] = {};
  std::string buffer_;
};

// Wraps `inner` in a recorder writing to `path`. When the file cannot be
// created, gives `inner` back unwrapped and says why in `error`.
std::unique_ptr<PortIo> WithWireTrace(std::unique_ptr<PortIo> inner, Timebase& time, const std::string& path,
                                      std::string& error);

}  // namespace gds
