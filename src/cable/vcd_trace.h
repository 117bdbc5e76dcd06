// A wire trace: wraps a port backend and records every access as a Value
// Change Dump that PulseView and GTKWave open. Six one-bit signals: the
// lines the PC drives (DataLine, ClockLine, ModeLine, SenseOut) as written
// to a data register, and the lines it reads (SenseIn, ReplyLine) as
// sampled from a status register. All three bases land on the same six
// signals, so the cable probe of an empty base shows as a write of 0xFF.
//
// Time is microseconds of the Timebase since the trace began ($timescale
// 1 us: PulseView resamples at the timescale's rate). Every signal's value
// is written at #0, because PulseView ignores $dumpvars. Output is buffered
// and written out in large pieces, at least once a second of trace time,
// and completely when the recorder is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cable/warning.h"
#include "isp/port_io.h"
#include "os/timebase.h"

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

  // Writes out what is buffered.
  void Flush();

 private:
  // The six signals, by their index in the table of the recorder.
  static constexpr int kData = 0, kClock = 1, kMode = 2, kSenseOut = 3, kSenseIn = 4, kReply = 5;
  static constexpr int kSignalCount = 6;
  void Record(int first, int last, uint8_t bits[]);

  std::unique_ptr<PortIo> inner_;
  Timebase& time_;
  std::FILE* file_;
  uint64_t start_us_ = 0;
  uint64_t last_time_us_ = 0;
  uint64_t last_flush_us_ = 0;
  uint8_t values_[kSignalCount] = {};
  std::string buffer_;
  bool write_failed_ = false;
};

// Wraps `inner` in a recorder writing to `path`. When the file cannot be
// created, gives `inner` back unwrapped and tells `warn` why.
std::unique_ptr<PortIo> WithWireTrace(std::unique_ptr<PortIo> inner, Timebase& time, const std::string& path,
                                      const CableWarning& warn);

}  // namespace gds
