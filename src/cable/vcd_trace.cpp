// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/vcd_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gds {

namespace {

struct SignalInfo {
  char id;
  const char* name;
};

// In the order of Line, which VcdTracePort's signal indices follow.
constexpr SignalInfo kSignals[kLineCount] = {
    {'D', "DataLine"}, {'C', "ClockLine"}, {'M', "ModeLine"}, {'O', "SenseOut"}, {'I', "SenseIn"}, {'R', "ReplyLine"},
};

}  // namespace

VcdTracePort::VcdTracePort(std::unique_ptr<Cable> inner, Timebase& time, int fd, std::string path,
                           CableWarning warn, TraceFileCalls calls)
    : inner_(std::move(inner)), time_(time), fd_(fd), path_(std::move(path)), warn_(std::move(warn)),
      calls_(std::move(calls)) {
  if (!calls_.write) calls_.write = [](int file, const void* data, size_t size) { return ::write(file, data, size); };
  if (!calls_.fsync) calls_.fsync = [](int file) { return ::fsync(file); };
  start_us_ = time_.NowUs();
  std::string header =
      "$version gdsedit wire trace $end\n"
      "$timescale 1 us $end\n"
      "$scope module cable $end\n";
  for (const SignalInfo& signal : kSignals) {
    header += std::string("$var wire 1 ") + signal.id + " " + signal.name + " $end\n";
  }
  header += "$upscope $end\n$enddefinitions $end\n#0\n";
  // Nothing has been sampled yet: every line starts at 0.
  for (const SignalInfo& signal : kSignals) header += std::string("0") + signal.id + "\n";
  Write(header);
}

VcdTracePort::~VcdTracePort() {
  Sync();
  // Everything is written and synced: a late error of close has nothing
  // left to lose.
  static_cast<void>(::close(fd_));
}

void VcdTracePort::Fail(const char* what, int error) {
  failed_ = true;
  if (warn_) warn_(path_ + ": " + what + " failed: " + std::strerror(error) + "; the wire trace stops here");
}

void VcdTracePort::Write(const std::string& text) {
  size_t done = 0;
  while (!failed_ && done < text.size()) {
    const ssize_t written = calls_.write(fd_, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write of nothing is a full disk as well: the file takes no more.
      Fail("writing", written < 0 ? errno : ENOSPC);
    }
  }
}

void VcdTracePort::Sync() {
  if (failed_) return;
  // A pipe or a terminal has nothing to sync (EINVAL): the data is gone to
  // its reader already.
  if (calls_.fsync(fd_) != 0 && errno != EINVAL) Fail("syncing", errno);
}

void VcdTracePort::EndCommand() {
  inner_->EndCommand();
  Sync();
}

bool VcdTracePort::Wait(Timebase& time, uint32_t ms) {
  const bool ended = inner_->Wait(time, ms);
  wire_us_ += uint64_t{ms} * 1000;
  return ended;
}

void VcdTracePort::Record(int first, int last, const uint8_t bits[]) {
  const uint64_t now_us = std::max(time_.NowUs() - start_us_, wire_us_);
  wire_us_ = now_us;
  pending_.clear();
  for (int s = first; s <= last; ++s) {
    if (bits[s - first] == values_[s]) continue;
    if (now_us != last_time_us_) {
      pending_ += '#';
      pending_ += std::to_string(now_us);
      pending_ += '\n';
      last_time_us_ = now_us;
    }
    values_[s] = bits[s - first];
    pending_ += static_cast<char>('0' + values_[s]);
    pending_ += kSignals[s].id;
    pending_ += '\n';
  }
  // One write of whole lines for each set or read: a kill between two writes
  // leaves a file that ends at a line's end.
  if (!pending_.empty()) Write(pending_);
}

void VcdTracePort::RecordDriven() {
  uint8_t bits[kDrivenLineCount];
  for (int s = kData; s <= kSenseOut; ++s) bits[s] = high_.Has(static_cast<Line>(s)) ? 1 : 0;
  Record(kData, kSenseOut, bits);
}

void VcdTracePort::Set(LineSet lines, bool high) {
  inner_->Set(lines, high);
  high_ = high_.With(lines & kDrivenLines, high);
  RecordDriven();
}

void VcdTracePort::Rest() {
  inner_->Rest();
  high_ = LineSet{};
  RecordDriven();
}

LineSample VcdTracePort::Read() {
  const LineSample sample = inner_->Read();
  const uint8_t bits[] = {static_cast<uint8_t>(sample.sense_in), static_cast<uint8_t>(sample.reply)};
  Record(kSenseIn, kReply, bits);
  return sample;
}

std::unique_ptr<Cable> WithWireTrace(std::unique_ptr<Cable> inner, Timebase& time, const std::string& path,
                                      const CableWarning& warn, TraceFileCalls calls) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (warn) warn(path + ": " + std::strerror(errno) + "; no wire trace is written");
    return inner;
  }
  return std::make_unique<VcdTracePort>(std::move(inner), time, fd, path, warn, std::move(calls));
}

}  // namespace gds
