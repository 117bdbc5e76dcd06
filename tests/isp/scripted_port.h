// SPDX-License-Identifier: GPL-3.0-or-later
// A parallel port for link tests: it logs every register access with its
// time on a virtual clock, holds the data registers of the ports it is
// given, and answers status reads from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/platform.h"
#include "isp/port_io.h"
#include "support/virtual_clock.h"

namespace gds::test {

struct Access {
  bool write = false;
  uint16_t address = 0;
  uint8_t value = 0;
  uint64_t time_us = 0;
};

class ScriptedPort : public PortIo {
 public:
  explicit ScriptedPort(Timebase& time) : time_(time) {}

  // A port at `base` whose data register starts at `data`. Without one, a
  // base reads 0xFF everywhere.
  void AddPort(uint16_t base, uint8_t data = 0) { data_[base] = data; }
  // Answers a status read at a port added: gets the base, its data register
  // and how many status reads (of any base) came before this one.
  std::function<uint8_t(uint16_t base, uint8_t data, int read_index)> status;

  uint8_t In(uint16_t address) override {
    uint8_t value = 0xFF;
    if (auto it = data_.find(address); it != data_.end()) {
      value = it->second;
    } else if (auto port = data_.find(static_cast<uint16_t>(address - kStatusOffset));
               port != data_.end() && status) {
      value = status(port->first, port->second, status_reads_++);
    }
    log.push_back({false, address, value, time_.NowUs()});
    return value;
  }
  void Out(uint16_t address, uint8_t value) override {
    if (auto it = data_.find(address); it != data_.end()) it->second = value;
    log.push_back({true, address, value, time_.NowUs()});
  }
  std::string Describe() const override { return "Cable: scripted"; }

  uint8_t Data(uint16_t base) const { return data_.at(base); }

  std::vector<Access> log;

 private:
  Timebase& time_;
  std::map<uint16_t, uint8_t> data_;
  int status_reads_ = 0;
};

// The presence loop of a cable: SenseIn follows SenseOut.
inline uint8_t CableLoop(uint8_t data) { return (data & SenseOut) != 0 ? SenseIn : 0; }

}  // namespace gds::test
