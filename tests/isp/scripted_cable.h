// SPDX-License-Identifier: GPL-3.0-or-later
// A cable for link tests: it logs every set and read with its time on a
// virtual clock and the place it went to, keeps the levels each place was
// driven to, and answers reads from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "isp/cable.h"
#include "support/virtual_clock.h"

namespace gds::test {

struct CableCall {
  enum class Kind : uint8_t { Set, Read, Rest } kind = Kind::Set;
  int place = 0;
  LineSet lines;  // Set: the lines set; Read: the lines high at that moment
  bool high = false;  // Set: the level; Read: the reply read
  uint64_t time_us = 0;
};

class ScriptedCable : public Cable {
 public:
  ScriptedCable(Timebase& time, int places = 1) : time_(time), high_(static_cast<size_t>(places)) {}

  // Answers a read: gets the place, the lines driven high there and how
  // many reads (of any place) came before this one. Without it every input
  // floats high.
  std::function<LineSample(int place, LineSet high, int read_index)> sample;

  void Set(LineSet lines, bool high) override {
    high_[static_cast<size_t>(place_)] = High().With(lines, high);
    log.push_back({CableCall::Kind::Set, place_, lines, high, time_.NowUs()});
  }
  LineSample Read() override {
    const LineSample got = sample ? sample(place_, High(), reads_++) : kFloatingSample;
    log.push_back({CableCall::Kind::Read, place_, High(), got.reply, time_.NowUs()});
    return got;
  }
  int Places() const override { return static_cast<int>(high_.size()); }
  void Choose(int place) override { place_ = place; }
  void Rest() override {
    high_[static_cast<size_t>(place_)] = LineSet{};
    log.push_back({CableCall::Kind::Rest, place_, kDrivenLines, false, time_.NowUs()});
  }
  bool Opened() const override { return true; }
  std::string Describe() const override { return "Cable: scripted"; }

  // The lines driven high at a place.
  LineSet High(int place) const { return high_[static_cast<size_t>(place)]; }
  LineSet High() const { return High(place_); }

  std::vector<CableCall> log;

 private:
  Timebase& time_;
  std::vector<LineSet> high_;
  int place_ = 0;
  int reads_ = 0;
};

// The presence loop of a cable: sense_in follows sense_out.
inline LineSample CableLoop(LineSet high, bool reply = false) { return {high.Has(Line::SenseOut), reply}; }

}  // namespace gds::test
