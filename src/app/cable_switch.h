// SPDX-License-Identifier: GPL-3.0-or-later
// The cable in use, swappable while the program runs: the web page's cable
// choice takes another cable without a restart, so the design, its file
// name, its changed flag and its undo steps all stay. Every call goes to
// the cable in use; a swap is made only between device commands, when no
// command holds its turn at the cable.
#pragma once

#include <memory>
#include <string>

#include "isp/cable.h"

namespace gds {

class SwitchableCable final : public Cable {
 public:
  explicit SwitchableCable(std::unique_ptr<Cable> cable) : cable_(std::move(cable)) {}

  // False (and the cable kept) while a command holds its turn.
  bool Swap(std::unique_ptr<Cable> next);

  void Set(LineSet lines, bool high) override { cable_->Set(lines, high); }
  LineSample Read() override { return cable_->Read(); }
  bool Wait(Timebase& time, uint32_t ms) override { return cable_->Wait(time, ms); }
  int Places() const override { return cable_->Places(); }
  void Choose(int place) override { cable_->Choose(place); }
  void Rest() override { cable_->Rest(); }
  void BeginCommand(int chip_size) override;
  void EndCommand() override;
  bool Lost() const override { return cable_->Lost(); }
  bool Opened() const override { return cable_->Opened(); }
  std::string Identity() const override { return cable_->Identity(); }
  std::string Describe() const override { return cable_->Describe(); }
  std::string Measured() const override { return cable_->Measured(); }

 private:
  std::unique_ptr<Cable> cable_;
  bool in_command_ = false;
};

}  // namespace gds
