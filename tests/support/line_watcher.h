// SPDX-License-Identifier: GPL-3.0-or-later
// A cable that hands everything to the one it wraps and keeps the levels
// the link gave the driven lines, telling each Set and Rest to Changed. The
// tests' recorders of what the link puts on the wire derive from it and
// only say what they keep of each change.
#pragma once

#include <memory>
#include <string>

#include "isp/cable.h"

namespace gds::test {

class LineWatcher : public Cable {
 public:
  explicit LineWatcher(Cable& inner) : inner_(inner) {}
  explicit LineWatcher(std::unique_ptr<Cable> owned) : owned_(std::move(owned)), inner_(*owned_) {}

  void Set(LineSet lines, bool high) override {
    inner_.Set(lines, high);
    high_ = high_.With(lines, high);
    Changed(high_);
  }
  void Rest() override {
    inner_.Rest();
    high_ = LineSet{};
    Changed(high_);
  }
  LineSample Read() override { return inner_.Read(); }
  bool Wait(Timebase& time, uint32_t ms) override { return inner_.Wait(time, ms); }
  int Places() const override { return inner_.Places(); }
  void Choose(int place) override { inner_.Choose(place); }
  void BeginCommand(int chip_size) override { inner_.BeginCommand(chip_size); }
  void EndCommand() override { inner_.EndCommand(); }
  bool Lost() const override { return inner_.Lost(); }
  bool Opened() const override { return inner_.Opened(); }
  std::string Identity() const override { return inner_.Identity(); }
  std::string Describe() const override { return inner_.Describe(); }
  std::string Measured() const override { return inner_.Measured(); }

 protected:
  // After every Set and Rest, with the driven lines that are now high.
  virtual void Changed(LineSet high) = 0;

 private:
  std::unique_ptr<Cable> owned_;
  Cable& inner_;
  LineSet high_;
};

}  // namespace gds::test
