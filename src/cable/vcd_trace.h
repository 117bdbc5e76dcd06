// SPDX-License-Identifier: GPL-3.0-or-later
// A wire trace: wraps a cable backend and records every set and read as a
// Value Change Dump that PulseView and GTKWave open. Six one-bit signals:
// the lines the PC drives (DataLine, ClockLine, ModeLine, SenseOut) as set,
// and the lines it reads (SenseIn, ReplyLine) as sampled. Every place of
// the cable lands on the same six signals, so the cable probe of an empty
// place shows as its SenseOut set and its inputs floating high.
//
// Time is microseconds of the Timebase since the trace began ($timescale
// 1 us: PulseView resamples at the timescale's rate), but never earlier
// than the waits since the access before add up to: a cable that queues
// its line changes and waits (the USB adapter) has them stamped where they
// go on the wire rather than when they were queued. Every signal's value
// is written at #0, because PulseView ignores $dumpvars.
//
// Each set or read that changes a line is written to the file at once, in
// whole lines, so the file is a valid trace up to the last change even when
// the program is killed; whenever a device command gives the cable back
// (before each of its dialogs, and at its end) it is also synced to the
// disk, so it survives a crash of the machine. The first
// write or sync that fails is reported once, with the file and the system's
// reason, and the trace stops there; the cable itself goes on working.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cable/warning.h"
#include "isp/cable.h"
#include "os/timebase.h"

namespace gds {

// The system calls the recorder makes on its file, replaceable so that
// tests can play a full disk or a failing sync. Empty: the real ones.
struct TraceFileCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
};

class VcdTracePort : public Cable {
 public:
  // Takes over `fd`, open for writing on `path`, and writes the header.
  // `warn` gets the one line about a failed write.
  VcdTracePort(std::unique_ptr<Cable> inner, Timebase& time, int fd, std::string path, CableWarning warn,
               TraceFileCalls calls = {});
  ~VcdTracePort() override;
  VcdTracePort(const VcdTracePort&) = delete;
  VcdTracePort& operator=(const VcdTracePort&) = delete;

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  bool Wait(Timebase& time, uint32_t ms) override;
  int Places() const override { return inner_->Places(); }
  void Choose(int place) override { inner_->Choose(place); }
  void Rest() override;
  const Cable& Inner() const { return *inner_; }
  void BeginCommand(int chip_size) override { inner_->BeginCommand(chip_size); }
  // Gives the cable inside its end, then syncs the file: the record of the
  // command is on the disk.
  void EndCommand() override;
  bool Lost() const override { return inner_->Lost(); }
  bool Opened() const override { return inner_->Opened(); }
  std::string Identity() const override { return inner_->Identity(); }
  std::string Describe() const override { return inner_->Describe(); }
  std::string Measured() const override { return inner_->Measured(); }

 private:
  // The six signals, by their index in the table of the recorder.
  static constexpr int kData = 0, kClock = 1, kMode = 2, kSenseOut = 3, kSenseIn = 4, kReply = 5;
  static constexpr int kSignalCount = 6;
  void Record(int first, int last, const uint8_t bits[]);
  void RecordDriven();
  void Write(const std::string& text);
  void Sync();
  void Fail(const char* what, int error);

  std::unique_ptr<Cable> inner_;
  Timebase& time_;
  int fd_;
  std::string path_;
  CableWarning warn_;
  TraceFileCalls calls_;
  uint64_t start_us_ = 0;
  uint64_t last_time_us_ = 0;
  uint64_t wire_us_ = 0;  // the earliest the next set or read can be on the wire
  LineSet high_;          // the driven lines high, as set
  uint8_t values_[kSignalCount] = {};
  std::string pending_;  // the lines of one set or read
  // After a failed write the file has a hole: what followed would not be a
  // trace of the wire, so nothing more is written.
  bool failed_ = false;
};

// Wraps `inner` in a recorder writing to `path`. When the file cannot be
// created, gives `inner` back unwrapped and tells `warn` why.
std::unique_ptr<Cable> WithWireTrace(std::unique_ptr<Cable> inner, Timebase& time, const std::string& path,
                                      const CableWarning& warn, TraceFileCalls calls = {});

}  // namespace gds
