// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/ftdi_port.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace gds {

namespace {

constexpr size_t kShortBurst = 16;
constexpr uint32_t kQuickLookMs = 20;
// Long enough that the worst of USB's jitter, a frame of 1 ms between the
// long and the short burst, is half a percent of it; and that margin is
// added, so that the clock is never taken for slower than it is.
constexpr uint32_t kMeasuredMs = 220;
constexpr double kClockMargin = 1.005;
// Two long bursts agree when they differ by no more than USB's jitter
// between two transfers, a frame of 1 ms, and a little: 1 % of 220 ms.
constexpr double kAgreement = 0.01;
constexpr int kMostRounds = 6;
constexpr double kSlowestTicksPerMs = 50;
constexpr double kFastestTicksPerMs = 400;
// Bursts are sized from the look before them, and a look can be far off:
// a host late for its short burst makes the clock look many times faster
// than it is, and a burst sized from that would run for minutes. No burst
// is sized for a clock more than four times the fastest one kept.
constexpr size_t kLongestQuickLook = static_cast<size_t>(kFastestTicksPerMs) * 4 * kQuickLookMs;
constexpr size_t kLongestBurst = static_cast<size_t>(kFastestTicksPerMs) * 4 * kMeasuredMs;

bool ParseNumber(std::string_view text, int base, unsigned long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, base);
  return result.ec == std::errc{} && result.ptr == end;
}

std::string UsbPlace(const FtdiDeviceInfo& device) {
  return std::to_string(device.bus) + "/" + std::to_string(device.address);
}

// "A50285BI", or "0403:6001 at USB 1/4" for an adapter without a readable serial number.
std::string Identify(const FtdiDeviceInfo& device) {
  if (!device.serial.empty()) return device.serial;
  return UsbId(device.vid, device.pid) + " at USB " + UsbPlace(device);
}

bool Matches(const FtdiSelector& selector, const FtdiDeviceInfo& device) {
  switch (selector.by) {
    case FtdiSelector::By::Any:
    case FtdiSelector::By::VidPid:
      return true;  // Find has already kept only that vendor:product
    case FtdiSelector::By::Serial:
      return device.serial == selector.serial;
    case FtdiSelector::By::BusDevice:
      return device.bus == selector.bus && device.address == selector.device;
  }
  return false;
}

// Whether the two shortest of `durations` agree.
bool Agree(std::vector<uint64_t> durations) {
  if (durations.size() < 2) return false;
  std::partial_sort(durations.begin(), durations.begin() + 2, durations.end());
  return static_cast<double>(durations[1] - durations[0]) <= static_cast<double>(durations[0]) * kAgreement;
}

std::string Wanted(const FtdiSelector& selector) {
  switch (selector.by) {
    case FtdiSelector::By::Any:
      return "no FTDI adapter is plugged in";
    case FtdiSelector::By::Serial:
      return "no FTDI adapter with serial number " + selector.serial + " is plugged in";
    case FtdiSelector::By::VidPid:
      return "no USB device " + UsbId(selector.vid, selector.pid) + " is plugged in";
    case FtdiSelector::By::BusDevice:
      return "no FTDI adapter is plugged in at USB " + std::to_string(selector.bus) + "/" +
             std::to_string(selector.device);
  }
  return "";
}

std::string Listed(const std::vector<FtdiDeviceInfo>& devices) {
  std::string list;
  for (const FtdiDeviceInfo& device : devices) {
    list += (list.empty() ? "" : ", ") + Identify(device);
    if (!device.unreadable.empty()) list += " (serial number unreadable: " + device.unreadable + ")";
  }
  return list;
}

char ChannelLetter(int channel) { return static_cast<char>('A' + channel); }

}  // namespace

std::string UsbId(uint16_t vid, uint16_t pid) {
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

Status ParseFtdiSelector(std::string_view text, FtdiSelector& selector) {
  selector = FtdiSelector{};
  const std::string given(text);
  auto refuse = [&given] {
    return Status::Failed(
        "GDS_FTDI must be a serial number, VID:PID or BUS/DEVICE, with @A..@D for a channel (got \"" + given + "\")");
  };
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view channel = text.substr(at + 1);
    if (channel.size() != 1 || std::toupper(static_cast<unsigned char>(channel[0])) < 'A' ||
        std::toupper(static_cast<unsigned char>(channel[0])) > 'D') {
      return refuse();
    }
    selector.channel = std::toupper(static_cast<unsigned char>(channel[0])) - 'A';
    text = text.substr(0, at);
  }
  if (text.empty()) return given.empty() ? Status{} : refuse();
  // Two numbers around `separator`, each at most `largest`.
  auto pair = [&text](char separator, int base, unsigned long largest, unsigned long& first, unsigned long& second) {
    const size_t at = text.find(separator);
    return at != std::string_view::npos && ParseNumber(text.substr(0, at), base, first) &&
           ParseNumber(text.substr(at + 1), base, second) && first <= largest && second <= largest;
  };
  unsigned long first = 0, second = 0;
  if (text.find(':') != std::string_view::npos) {
    if (!pair(':', 16, 0xFFFF, first, second)) return refuse();
    selector.by = FtdiSelector::By::VidPid;
    selector.vid = static_cast<uint16_t>(first);
    selector.pid = static_cast<uint16_t>(second);
    return Status{};
  }
  if (text.find('/') != std::string_view::npos) {
    if (!pair('/', 10, 255, first, second)) return refuse();
    selector.by = FtdiSelector::By::BusDevice;
    selector.bus = static_cast<int>(first);
    selector.device = static_cast<int>(second);
    return Status{};
  }
  selector.by = FtdiSelector::By::Serial;
  selector.serial = std::string(text);
  return Status{};
}

FtdiResult FindFtdiAdapters(FtdiBus& bus, const FtdiSelector& selector, std::vector<FtdiDeviceInfo>& chosen) {
  std::vector<FtdiDeviceInfo> found;
  const FtdiResult listed = bus.Find(selector.vid, selector.pid, found);
  chosen.clear();
  for (const FtdiDeviceInfo& device : found) {
    if (Matches(selector, device)) chosen.push_back(device);
  }
  return listed;
}

FtdiPort::FtdiPort(std::unique_ptr<FtdiBus> bus, const FtdiSelector& selector, const PinMap& pins, Timebase& time,
                   CableWarning warn)
    : bus_(std::move(bus)), pins_(pins), time_(time), warn_(std::move(warn)), pump_([this] {
        if (time_.WaitMs(0)) ended_ = true;
      }) {
  name_ = "FTDI adapter";
  title_ = "Cable: FTDI, unusable";
  Open(selector);
}

FtdiPort::~FtdiPort() {
  if (!held_) return;
  Send();  // what the link did after its last status read
  if (held_) bus_->Close();
}

void FtdiPort::Fail(const std::string& what, const FtdiResult& status) {
  const bool was_held = held_;
  held_ = false;
  lost_ = was_held;
  queue_.clear();
  fetched_.clear();
  if (was_held) bus_->Close();
  if (warn_) warn_(name_ + ": " + what + (status.reason.empty() ? "" : " (" + status.reason + ")"));
}

void FtdiPort::Open(const FtdiSelector& selector) {
  std::vector<FtdiDeviceInfo> found;
  const FtdiResult listed = bus_->Find(selector.vid, selector.pid, found);
  if (!listed.ok()) {
    if (warn_) warn_("ftdi: cannot list the USB devices (" + listed.reason + ")");
    return;
  }
  std::vector<FtdiDeviceInfo> chosen;
  for (const FtdiDeviceInfo& device : found) {
    if (Matches(selector, device)) chosen.push_back(device);
  }
  if (chosen.empty()) {
    if (warn_) {
      warn_("ftdi: " + Wanted(selector) + (found.empty() ? "" : " (plugged in: " + Listed(found) + ")") +
            "; `lsusb` shows what the computer sees");
    }
    return;
  }
  if (chosen.size() > 1) {
    if (warn_) {
      warn_("ftdi: " + std::to_string(chosen.size()) + " FTDI adapters are plugged in (" + Listed(chosen) +
            "): choose one with GDS_FTDI");
    }
    return;
  }
  const FtdiDeviceInfo& device = chosen.front();
  name_ = "FTDI adapter " + Identify(device);
  std::string chip;
  const FtdiResult opened = bus_->Open(device, selector.channel, chip);
  if (!opened.ok()) {
    std::string why;
    switch (opened.failure) {
      case FtdiFailure::Denied:
        why = "no permission to use it: install contrib/udev/70-gdsedit-ftdi.rules (see the README) and add your "
              "user to group plugdev";
        break;
      case FtdiFailure::Busy:
        why = "it is busy: another program holds it";
        break;
      default:
        why = "cannot open it";
        break;
    }
    if (warn_) warn_(name_ + ": " + why + (opened.reason.empty() ? "" : " (" + opened.reason + ")"));
    return;
  }
  held_ = true;
  const std::string channel = selector.channel > 0 ? std::string("@") + ChannelLetter(selector.channel) : "";
  if (!device.serial.empty()) identity_ = device.serial + channel;
  const std::string where = (device.serial.empty() ? "USB " + UsbPlace(device) : device.serial) + channel;
  opened_ = SetUp();
  if (opened_) title_ = "Cable: " + chip + " " + where;
}

bool FtdiPort::SetUp() {
  uint8_t outputs = 0;
  for (int line = 0; line < kDrivenLineCount; ++line) {
    if (pins_.lines[line].pin != kNoPin) outputs = static_cast<uint8_t>(outputs | (1u << pins_.lines[line].pin));
  }
  outputs_ = PinsFor(LineSet{});
  auto step = [this](const FtdiResult& status, const char* what) {
    if (!status.ok()) Fail(what, status);
    return held_;
  };
  uint8_t sample = 0;
  // The idle levels go out while every pin is still an input; then the
  // outputs are enabled with those levels already latched.
  return step(bus_->SetLatencyMs(1), "setting its latency timer failed") &&
         step(bus_->SetSyncBitbang(0), "entering bit-bang mode failed") &&
         step(bus_->SetBaudrate(kBaudRequest), "setting its clock failed") &&
         step(bus_->Purge(), "emptying its buffers failed") &&
         step(bus_->Transfer(&outputs_, &sample, 1, pump_, nullptr), "writing the idle levels failed") &&
         step(bus_->SetSyncBitbang(outputs), "enabling its outputs failed") && Calibrate();
}

uint64_t FtdiPort::TimedBurst(size_t bytes, SampleSpan* span) {
  queue_.assign(bytes, outputs_);
  received_.resize(bytes);
  const uint64_t start_us = time_.NowUs();
  const FtdiResult status = bus_->Transfer(queue_.data(), received_.data(), bytes, pump_, span);
  const uint64_t took_us = time_.NowUs() - start_us;
  queue_.clear();
  if (!status.ok()) {
    Fail("measuring its clock failed", status);
    return 0;
  }
  pump_();
  return took_us;
}

// Bytes a millisecond on the wire: the difference between a short burst
// and a long one is the long one's extra bytes, the transfers' own
// overheads cancel. Of the rounds, the longest short burst and the shortest
// long one tilt the estimate towards a faster clock, which can only make
// waits longer. A host can only ever make a burst look longer (a process
// that was not running when the adapter finished takes its samples late),
// so with `until_agreed` the rounds go on, up to kMostRounds, until the two
// shortest long bursts agree: then they are what the adapter took, not what
// the host added. 0 when the adapter failed.
double FtdiPort::MeasuredTicksPerMs(size_t long_bytes, int rounds, bool until_agreed) {
  uint64_t short_us = 0;
  std::vector<uint64_t> long_us;
  for (int i = 0; held_ && (i < rounds || (until_agreed && i < kMostRounds && !Agree(long_us))); ++i) {
    short_us = std::max(short_us, TimedBurst(kShortBurst));
    if (held_) long_us.push_back(TimedBurst(long_bytes));
  }
  if (!held_ || long_us.empty()) return 0;
  const uint64_t shortest = *std::min_element(long_us.begin(), long_us.end());
  // A burst that took no longer than the short one: faster than can be told.
  const uint64_t extra_us = shortest > short_us ? shortest - short_us : 1;
  return static_cast<double>(long_bytes - kShortBurst) * 1000.0 / static_cast<double>(extra_us);
}

// Bytes a millisecond from the samples' own pace: the samples of a long
// burst after its first block, over the time they took to come in, so that
// nothing the host did before that block counts. A host late for a block
// can only make the pace look slower (late for the last one) or faster
// (late for the first, which only makes waits longer): the rounds go on,
// up to kMostRounds, until the two fastest agree, and the fastest is kept.
// 0 when the adapter failed, or when its blocks were too few to tell.
double FtdiPort::SpannedTicksPerMs(size_t bytes) {
  std::vector<double> rates;
  auto agreed = [&rates] {
    if (rates.size() < 2) return false;
    std::vector<double> fastest = rates;
    std::partial_sort(fastest.begin(), fastest.begin() + 2, fastest.end(), std::greater<>());
    return fastest[0] - fastest[1] <= fastest[0] * kAgreement;
  };
  while (held_ && static_cast<int>(rates.size()) < kMostRounds && !agreed()) {
    SampleSpan span;
    TimedBurst(bytes, &span);
    if (!held_ || span.us == 0 || span.samples < bytes / 2) return 0;
    rates.push_back(static_cast<double>(span.samples) * 1000.0 / static_cast<double>(span.us));
  }
  if (!held_ || rates.empty()) return 0;
  return *std::max_element(rates.begin(), rates.end());
}

// The pin rate a baud setting gives in bit-bang differs between chip
// families (by 4 or 16 and more), so the clock is found rather than
// assumed: a quick look first, the baud rate moved by fours until the clock
// is within kSlowestTicksPerMs..kFastestTicksPerMs (slower, and rounding a
// wait up to whole ticks costs more; faster, and USB may not keep the chip
// fed), then a measurement long enough to be exact to half a percent.
bool FtdiPort::Calibrate() {
  int baud = kBaudRequest;
  double per_ms = MeasuredTicksPerMs(size_t{kExpectedTicksPerMs} * kQuickLookMs, 1);
  for (int moves = 0; moves < 3 && held_; ++moves) {
    const bool slow = per_ms < kSlowestTicksPerMs;
    if (!slow && per_ms <= kFastestTicksPerMs) break;
    const int next = slow ? baud * 4 : baud / 4;
    if (next < 1 || !bus_->SetBaudrate(next).ok()) {
      bus_->SetBaudrate(baud);  // out of the chip's range: keep the one it had
      break;
    }
    baud = next;
    const auto look_bytes = static_cast<size_t>(std::max(per_ms * (slow ? 4 : 0.25), 1.0) * kQuickLookMs);
    per_ms = MeasuredTicksPerMs(std::clamp<size_t>(look_bytes, kShortBurst * 4, kLongestQuickLook), 1);
  }
  if (!held_) return false;
  const size_t long_bytes = static_cast<size_t>(std::max(per_ms, 1.0) * kMeasuredMs);
  const size_t measured_bytes = std::clamp<size_t>(long_bytes, kShortBurst * 4, kLongestBurst);
  const double spanned = SpannedTicksPerMs(measured_bytes);
  if (!held_) return false;
  // On a clock too slow for several blocks in the burst: against a short
  // burst, whose overheads cancel the long one's.
  per_ms = spanned > 0 ? spanned : MeasuredTicksPerMs(measured_bytes, 2, true);
  if (!held_) return false;
  // Rounded up, but not for the last bits of a double's error.
  ticks_per_ms_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(per_ms * kClockMargin - 1e-9)));
  max_queue_ = std::max<size_t>(size_t{kStretchMs} * ticks_per_ms_, kSamplesPerRead * 4);
  return true;
}

uint8_t FtdiPort::PinsFor(LineSet high) const {
  uint8_t pins = 0;
  for (int line = 0; line < kDrivenLineCount; ++line) {
    const int pin = pins_.lines[line].pin;
    const Line each = static_cast<Line>(line);
    if (pin != kNoPin && PinLevel(pins_, each, high.Has(each)) != 0) pins = static_cast<uint8_t>(pins | (1u << pin));
  }
  return pins;
}

void FtdiPort::Queue(uint8_t byte, uint64_t count) {
  while (count > 0 && held_) {
    if (queue_.size() >= max_queue_ && !Send()) return;
    const uint64_t take = std::min<uint64_t>(count, max_queue_ - queue_.size());
    queue_.insert(queue_.end(), static_cast<size_t>(take), byte);
    count -= take;
  }
}

bool FtdiPort::Send() {
  if (!held_) return false;
  if (queue_.empty()) return true;
  received_.resize(queue_.size());
  const FtdiResult status = bus_->Transfer(queue_.data(), received_.data(), queue_.size(), pump_, nullptr);
  queue_.clear();
  if (!status.ok()) {
    Fail("the adapter stopped answering", status);
    return false;
  }
  pump_();
  return true;
}

LineSample FtdiPort::Read() {
  if (!held_) return kFloatingSample;
  if (next_sample_ < fetched_.size()) return fetched_[next_sample_++];
  // One transfer brings the samples of the reads to come; each sample byte
  // repeats the outputs, so the wire does not change.
  if (queue_.size() + kSamplesPerRead > max_queue_ && !Send()) return kFloatingSample;
  Queue(outputs_, kSamplesPerRead);
  access_tick_ = true;
  if (!Send()) return kFloatingSample;
  const int sense_pin = pins_[Line::SenseIn].pin;
  const int reply_pin = pins_[Line::Reply].pin;
  fetched_.clear();
  next_sample_ = 0;
  for (size_t i = received_.size() - kSamplesPerRead; i < received_.size(); ++i) {
    const uint8_t sample = received_[i];
    const uint8_t sense = sense_pin == kNoPin ? 0 : static_cast<uint8_t>((sample >> sense_pin) & 1);
    const uint8_t reply = static_cast<uint8_t>((sample >> reply_pin) & 1);
    fetched_.push_back(SampleFromPins(pins_, high_.Has(Line::SenseOut), sense, reply));
  }
  return fetched_[next_sample_++];
}

bool FtdiPort::ReadPins(uint8_t& pins) {
  if (!held_) return false;
  // The sample before the second byte shows the levels the first drove.
  fetched_.clear();
  Queue(outputs_, 2);
  access_tick_ = true;
  if (!Send()) return false;
  pins = received_.back();
  return true;
}

void FtdiPort::Set(LineSet lines, bool high) {
  if (!held_) return;
  high_ = high_.With(lines & kDrivenLines, high);
  fetched_.clear();
  outputs_ = PinsFor(high_);
  Queue(outputs_, 1);
  access_tick_ = true;
}

bool FtdiPort::Wait(Timebase& time, uint32_t ms) {
  if (!held_) return time.WaitMs(ms);  // as a port without the cable
  if (ms == 0) return ended_;
  fetched_.clear();  // a read after the wait must see the lines after it
  const uint64_t ticks = uint64_t{ms} * ticks_per_ms_ - (access_tick_ ? 1 : 0);
  access_tick_ = false;
  Queue(outputs_, ticks);
  return ended_;
}

std::string FtdiPort::Describe() const { return title_; }

}  // namespace gds
