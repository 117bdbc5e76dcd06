#include "cable/vcd_trace.h"

#include <cerrno>
#include <cstring>

namespace gds {

namespace {

constexpr size_t kFlushBytes = 1 << 16;
constexpr uint64_t kFlushIntervalUs = 1'000'000;

struct SignalInfo {
  char id;
  const char* name;
  uint8_t mask;
};

// In the order of VcdTracePort's signal indices.
constexpr SignalInfo kSignals[] = {
    {'D', "DataLine", DataLine}, {'C', "ClockLine", ClockLine}, {'M', "ModeLine", ModeLine},
    {'O', "SenseOut", SenseOut}, {'I', "SenseIn", SenseIn},     {'R', "ReplyLine", ReplyLine},
};

// Which register of a port `address` is: 0 data, 1 status, 2 control, or -1.
int RegisterOf(uint16_t address) {
  for (uint16_t base : kPortBases) {
    if (address >= base && address <= base + kControlOffset) return address - base;
  }
  return -1;
}

}  // namespace

VcdTracePort::VcdTracePort(std::unique_ptr<PortIo> inner, Timebase& time, std::FILE* file)
    : inner_(std::move(inner)), time_(time), file_(file) {
  start_us_ = time_.NowUs();
  buffer_ =
      "$version gdsedit wire trace $end\n"
      "$timescale 1 us $end\n"
      "$scope module cable $end\n";
  for (const SignalInfo& signal : kSignals) {
    buffer_ += std::string("$var wire 1 ") + signal.id + " " + signal.name + " $end\n";
  }
  buffer_ += "$upscope $end\n$enddefinitions $end\n#0\n";
  // Nothing has been sampled yet: every line starts at 0.
  for (const SignalInfo& signal : kSignals) buffer_ += std::string("0") + signal.id + "\n";
  Flush();
}

VcdTracePort::~VcdTracePort() {
  Flush();
  std::fclose(file_);
}

void VcdTracePort::Flush() {
  // After a failed write the file has a hole: what follows would not be a
  // trace of the wire, so nothing more is written.
  if (!write_failed_ && !buffer_.empty()) {
    write_failed_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size();
  }
  buffer_.clear();
  if (!write_failed_) write_failed_ = std::fflush(file_) != 0;
}

void VcdTracePort::Record(int first, int last, uint8_t bits[]) {
  const uint64_t now_us = time_.NowUs() - start_us_;
  bool stamped = false;
  for (int s = first; s <= last; ++s) {
    if (bits[s - first] == values_[s]) continue;
    if (!stamped && now_us != last_time_us_) {
      buffer_ += '#';
      buffer_ += std::to_string(now_us);
      buffer_ += '\n';
      last_time_us_ = now_us;
    }
    stamped = true;
    values_[s] = bits[s - first];
    buffer_ += static_cast<char>('0' + values_[s]);
    buffer_ += kSignals[s].id;
    buffer_ += '\n';
  }
  if (buffer_.size() >= kFlushBytes || now_us - last_flush_us_ >= kFlushIntervalUs) {
    last_flush_us_ = now_us;
    Flush();
  }
}

uint8_t VcdTracePort::In(uint16_t address) {
  const uint8_t value = inner_->In(address);
  if (RegisterOf(address) == kStatusOffset) {
    uint8_t bits[] = {static_cast<uint8_t>((value & SenseIn) != 0), static_cast<uint8_t>((value & ReplyLine) != 0)};
    Record(kSenseIn, kReply, bits);
  }
  return value;
}

void VcdTracePort::Out(uint16_t address, uint8_t value) {
  inner_->Out(address, value);
  if (RegisterOf(address) == 0) {
    uint8_t bits[kSenseOut + 1];
    for (int s = kData; s <= kSenseOut; ++s) bits[s] = (value & kSignals[s].mask) != 0 ? 1 : 0;
    Record(kData, kSenseOut, bits);
  }
}

std::unique_ptr<PortIo> WithWireTrace(std::unique_ptr<PortIo> inner, Timebase& time, const std::string& path,
                                      const CableWarning& warn) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (warn) warn(path + ": " + std::strerror(errno) + "; no wire trace is written");
    return inner;
  }
  return std::make_unique<VcdTracePort>(std::move(inner), time, file);
}

}  // namespace gds
