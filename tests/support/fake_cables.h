// SPDX-License-Identifier: GPL-3.0-or-later
// The far end of the cables without a parallel port, for their tests and
// benchmarks: a simulated chip wired to an adapter's pins by a pin map,
// behind fakes of the FTDI library, the serial modem lines and the GPIO
// chip. Each fake records what it was asked, takes the time a real device
// would (on a virtual clock in tests, for real in benchmarks), and fails on
// cue: busy, no permission, unplugged after so many calls.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "cable/pin_map.h"
#include "cable/sim_chip.h"
#include "core/device.h"
#include "os/timebase.h"

namespace gds::test {

// Lets the time of a transfer or a call pass, up to `until_us` on the
// clock the fakes read.
using PassTime = std::function<void(uint64_t until_us)>;

// The driven lines' pin levels from one moment on.
struct PinChange {
  uint64_t time_us = 0;
  std::array<uint8_t, kDrivenLineCount> levels{};
  bool operator==(const PinChange&) const = default;
};

// A chip on a cable wired by `map`: the driven lines come from their pins,
// the reply pin carries the chip's reply, the sense_in pin is wired to the
// sense_out pin (a presence loop) unless the map has sense_in=loop.
class WiredChip {
 public:
  explicit WiredChip(const PinMap& map, int chip_type = 22) : map_(map), chip_(DeviceOfType(static_cast<int16_t>(chip_type))->id_byte) {}

  // The pins as the adapter now drives them, `level_of(pin)` each.
  void Drive(const std::function<uint8_t(int pin)>& level_of, uint64_t time_us) {
    std::array<uint8_t, kDrivenLineCount> levels = levels_;
    LineSet lines;
    for (int line = 0; line < kDrivenLineCount; ++line) {
      const PinChoice& choice = map_.lines[line];
      if (choice.pin == kNoPin) continue;
      levels[line] = level_of(choice.pin) != 0 ? 1 : 0;
      if ((levels[line] != 0) != choice.inverted) lines = lines | LineSet(static_cast<Line>(line));
    }
    if (levels == levels_ && !changes.empty()) return;
    levels_ = levels;
    changes.push_back({time_us, levels});
    chip_.Drive(lines, time_us);
  }

  // The level on an input pin: the chip's reply, the loop, or pulled up.
  uint8_t InputLevel(int pin) const {
    const PinChoice& reply = map_[Line::Reply];
    if (pin == reply.pin) return (chip_.Reply() != 0) != reply.inverted ? 1 : 0;
    if (!map_.sense_loop && pin == map_[Line::SenseIn].pin) {
      return levels_[static_cast<int>(Line::SenseOut)];
    }
    return 1;
  }

  const PinMap& Map() const { return map_; }
  SimChip& Chip() { return chip_; }
  // A fresh chip put on the cable as it is now.
  void PutNewChip(int chip_type = 22) {
    chip_ = SimChip(DeviceOfType(static_cast<int16_t>(chip_type))->id_byte);
    LineSet lines;
    for (int line = 0; line < kDrivenLineCount; ++line) {
      if ((levels_[line] != 0) != map_.lines[line].inverted) lines = lines | LineSet(static_cast<Line>(line));
    }
    chip_.Drive(lines, 0);
  }

  // Every change of the driven pins, the first one the levels at the start.
  std::vector<PinChange> changes;

 private:
  PinMap map_;
  SimChip chip_;
  std::array<uint8_t, kDrivenLineCount> levels_{};
};

// ------------------------------------------------------------------ FTDI

struct FtdiScript {
  std::vector<FtdiDeviceInfo> devices = {FtdiDeviceInfo{1, 4, 0x0403, 0x6001, "A50285BI", "FT232R USB UART", ""}};
  FtdiResult find_status{};
  FtdiResult open_status{};
  std::string chip = "FT232R";
  // Its real clock at the baud rate the backend asks for first; it scales
  // with the baud rate, up to the largest one libftdi accepts for an R chip.
  double ticks_per_ms = 100;
  int largest_baud = 750'000;
  uint64_t latency_us = 0;    // added to every transfer
  int fail_after_transfers = -1;  // unplugged: this many transfers go through
  // A busy host: the time it takes, after the adapter's last sample, to
  // take the samples of a transfer of n bytes. Empty: none.
  std::function<uint64_t(size_t n)> host_late_us;
  // A wiring fault on the pins (stuck, bridged, swapped): the levels they
  // take for the byte the adapter drives. Empty: as driven.
  std::function<uint8_t(uint8_t driven)> wire;
};

// What the backend asked of the fake adapter; kept by the test, since the
// backend owns the fake.
struct FtdiRecord {
  std::vector<std::string> calls;  // every call but the transfers
  int transfers = 0;
  uint64_t bytes = 0;
  uint8_t outputs_mask = 0;
  bool open = false;
};

class FakeFtdiBus : public FtdiBus {
 public:
  static constexpr uint64_t kPumpUs = 40'000;

  FakeFtdiBus(FtdiScript script, FtdiRecord& record, WiredChip& far_end, Timebase& clock, PassTime pass)
      : script_(std::move(script)),
        record_(record),
        far_end_(far_end),
        clock_(clock),
        pass_(std::move(pass)),
        ticks_per_ms_(script_.ticks_per_ms) {}

  FtdiResult Find(uint16_t vid, uint16_t pid, std::vector<FtdiDeviceInfo>& found) override {
    record_.calls.push_back("find");
    found.clear();
    for (const FtdiDeviceInfo& device : script_.devices) {
      if ((vid == 0 && pid == 0) || (device.vid == vid && device.pid == pid)) found.push_back(device);
    }
    return script_.find_status;
  }
  FtdiResult Open(const FtdiDeviceInfo& device, int channel, std::string& chip) override {
    record_.calls.push_back("open " + device.serial + " channel " + std::to_string(channel));
    chip = script_.chip;
    record_.open = script_.open_status.ok();
    return script_.open_status;
  }
  FtdiResult SetLatencyMs(uint8_t ms) override { return Call("latency " + std::to_string(ms)); }
  // Pins that become outputs take the levels latched for them.
  FtdiResult SetSyncBitbang(uint8_t outputs) override {
    record_.outputs_mask = outputs;
    far_end_.Drive([this](int pin) { return Pin(pin); }, clock_.NowUs());
    return Call("sync bit-bang outputs " + std::to_string(outputs));
  }
  FtdiResult SetBaudrate(int baud) override {
    if (baud > script_.largest_baud) return {FtdiFailure::Other, "baudrate not supported"};
    ticks_per_ms_ = script_.ticks_per_ms * baud / FtdiPort::kBaudRequest;
    return Call("baud " + std::to_string(baud));
  }
  FtdiResult Purge() override { return Call("purge"); }

  FtdiResult Transfer(const uint8_t* out, uint8_t* in, size_t n, const std::function<void()>& pump,
                      SampleSpan* span) override {
    ++record_.transfers;
    if (script_.fail_after_transfers >= 0 && record_.transfers > script_.fail_after_transfers) {
      return {FtdiFailure::Gone, "No such device (it may have been disconnected)"};
    }
    record_.bytes += n;
    const uint64_t start_us = clock_.NowUs();
    const double tick_us = 1000.0 / ticks_per_ms_;
    for (size_t i = 0; i < n; ++i) {
      in[i] = Sample();
      latch_ = out[i];
      const uint64_t at_us = start_us + static_cast<uint64_t>(std::floor(static_cast<double>(i) * tick_us));
      far_end_.Drive([this](int pin) { return Pin(pin); }, at_us);
    }
    // The time passes in pieces, the window's events taken in between.
    const uint64_t end_us =
        start_us + static_cast<uint64_t>(std::ceil(static_cast<double>(n) * tick_us)) + script_.latency_us;
    for (uint64_t at_us = start_us + kPumpUs; at_us < end_us; at_us += kPumpUs) {
      pass_(at_us);
      pump();
    }
    const uint64_t late_us = script_.host_late_us ? script_.host_late_us(n) : 0;
    pass_(end_us + late_us);
    // The samples come in packets of 62, each as it is full.
    constexpr size_t kPacketSamples = 62;
    if (span != nullptr && n > kPacketSamples) {
      const uint64_t first_us =
          start_us + static_cast<uint64_t>(std::ceil(static_cast<double>(kPacketSamples) * tick_us)) + script_.latency_us;
      span->us = end_us + late_us - first_us;
      span->samples = n - kPacketSamples;
    }
    return {};
  }
  void Close() override {
    record_.calls.push_back("close");
    record_.open = false;
  }

 private:
  FtdiResult Call(const std::string& what) {
    record_.calls.push_back(what);
    return {};
  }
  // An output pin reads back as driven while it is an output; an input
  // pin (every pin before the outputs are enabled) floats high.
  uint8_t Pin(int pin) const {
    const uint8_t wire = script_.wire ? script_.wire(latch_) : latch_;
    return (record_.outputs_mask >> pin & 1) != 0 ? static_cast<uint8_t>(wire >> pin & 1) : uint8_t{1};
  }
  uint8_t Sample() const {
    uint8_t pins = 0;
    for (int pin = 0; pin < 8; ++pin) {
      const uint8_t level = (record_.outputs_mask >> pin & 1) != 0 ? Pin(pin) : far_end_.InputLevel(pin);
      pins = static_cast<uint8_t>(pins | (level << pin));
    }
    return pins;
  }

  FtdiScript script_;
  FtdiRecord& record_;
  WiredChip& far_end_;
  Timebase& clock_;
  PassTime pass_;
  uint8_t latch_ = 0xA5;  // whatever the chip held at power-on
  double ticks_per_ms_ = 0;
};

// ------------------------------------------------------------------ serial

struct SerialScript {
  uint64_t latency_us = 0;  // every Set and Get, as a USB adapter's control transfer
  int fail_after_calls = -1;
  std::string path = "/dev/ttyUSB0";
};

struct SerialRecord {
  std::vector<ModemOutputs> sets;
  int gets = 0;
};

class FakeModemLines : public ModemLines {
 public:
  FakeModemLines(SerialScript script, SerialRecord& record, WiredChip& far_end, Timebase& clock, PassTime pass)
      : script_(std::move(script)), record_(record), far_end_(far_end), clock_(clock), pass_(std::move(pass)) {}

  Status Set(const ModemOutputs& outputs) override {
    if (Unplugged()) return Status::Failed(script_.path + ": setting DTR and RTS failed (Input/output error)");
    record_.sets.push_back(outputs);
    set_ = outputs;
    far_end_.Drive([this](int pin) { return Level(pin); }, clock_.NowUs());
    Pass();
    return Status{};
  }
  Result<std::optional<ModemInputs>> Get() override {
    if (Unplugged()) return Status::Failed(script_.path + ": reading its modem lines failed (Input/output error)");
    ++record_.gets;
    Pass();
    // A TTL pin that is low is an asserted signal.
    return std::optional<ModemInputs>{ModemInputs{far_end_.InputLevel(kSerialCts) == 0,
                                                  far_end_.InputLevel(kSerialDsr) == 0,
                                                  far_end_.InputLevel(kSerialDcd) == 0,
                                                  far_end_.InputLevel(kSerialRi) == 0}};
  }
  std::string Name() const override { return script_.path; }

 private:
  bool Unplugged() { return script_.fail_after_calls >= 0 && calls_++ >= script_.fail_after_calls; }
  void Pass() {
    if (script_.latency_us > 0) pass_(clock_.NowUs() + script_.latency_us);
  }
  uint8_t Level(int pin) const {
    switch (pin) {
      case kSerialDtr: return set_.dtr ? 0 : 1;
      case kSerialRts: return set_.rts ? 0 : 1;
      case kSerialTxd: return set_.brk ? 0 : 1;
      default: return 1;
    }
  }

  SerialScript script_;
  SerialRecord& record_;
  WiredChip& far_end_;
  Timebase& clock_;
  PassTime pass_;
  ModemOutputs set_{};
  int calls_ = 0;
};

// ------------------------------------------------------------------ GPIO

struct GpioScript {
  int open_error = 0;
  unsigned lines = 54;
  std::string label = "pinctrl-bcm2835";
  int busy_offset = -1;  // this line is held by another consumer
  int fail_after_calls = -1;
  uint64_t latency_us = 0;
};

struct GpioRecord {
  std::vector<std::string> requests;  // and the close
  int sets = 0;
  int gets = 0;
  bool open = false;
};

class FakeGpioChip : public GpioChip {
 public:
  FakeGpioChip(GpioScript script, GpioRecord& record, WiredChip& far_end, Timebase& clock, PassTime pass)
      : script_(std::move(script)), record_(record), far_end_(far_end), clock_(clock), pass_(std::move(pass)) {}

  GpioResult Open(const std::string&, unsigned& line_count, std::string& label) override {
    line_count = script_.lines;
    label = script_.label;
    record_.open = script_.open_error == 0;
    return GpioResult{script_.open_error};
  }
  GpioResult RequestOutputs(const std::vector<unsigned>& offsets, const std::vector<int>& levels, unsigned& busy) override {
    if (const int error = Busy(offsets, busy); error != 0) return GpioResult::Failed(error);
    outputs_ = offsets;
    for (size_t i = 0; i < offsets.size(); ++i) {
      levels_[offsets[i]] = static_cast<uint8_t>(levels[i]);
      record_.requests.push_back("output " + std::to_string(offsets[i]) + "=" + std::to_string(levels[i]));
    }
    far_end_.Drive([this](int pin) { return Level(pin); }, clock_.NowUs());
    return GpioResult{};
  }
  GpioResult RequestInputs(const std::vector<unsigned>& offsets, unsigned& busy) override {
    if (const int error = Busy(offsets, busy); error != 0) return GpioResult::Failed(error);
    inputs_ = offsets;
    for (const unsigned offset : offsets) record_.requests.push_back("input " + std::to_string(offset));
    return GpioResult{};
  }
  GpioResult SetOutputs(const std::vector<int>& levels) override {
    if (Unplugged()) return GpioResult::Failed(ENODEV);
    ++record_.sets;
    for (size_t i = 0; i < outputs_.size(); ++i) levels_[outputs_[i]] = static_cast<uint8_t>(levels[i]);
    far_end_.Drive([this](int pin) { return Level(pin); }, clock_.NowUs());
    Pass();
    return GpioResult{};
  }
  GpioResult GetInputs(std::vector<int>& levels) override {
    if (Unplugged()) return GpioResult::Failed(ENODEV);
    ++record_.gets;
    levels.clear();
    for (const unsigned offset : inputs_) levels.push_back(far_end_.InputLevel(static_cast<int>(offset)));
    Pass();
    return GpioResult{};
  }
  void Close() override {
    record_.open = false;
    record_.requests.push_back("close");
  }

 private:
  bool Unplugged() { return script_.fail_after_calls >= 0 && calls_++ >= script_.fail_after_calls; }
  void Pass() {
    if (script_.latency_us > 0) pass_(clock_.NowUs() + script_.latency_us);
  }
  int Busy(const std::vector<unsigned>& offsets, unsigned& busy) const {
    for (const unsigned offset : offsets) {
      if (static_cast<int>(offset) == script_.busy_offset) {
        busy = offset;
        return EBUSY;
      }
    }
    return 0;
  }
  uint8_t Level(int pin) const {
    const auto found = levels_.find(static_cast<unsigned>(pin));
    return found != levels_.end() ? found->second : uint8_t{1};
  }

  GpioScript script_;
  GpioRecord& record_;
  WiredChip& far_end_;
  Timebase& clock_;
  PassTime pass_;
  std::vector<unsigned> outputs_;
  std::vector<unsigned> inputs_;
  std::map<unsigned, uint8_t> levels_;
  int calls_ = 0;
};

}  // namespace gds::test
