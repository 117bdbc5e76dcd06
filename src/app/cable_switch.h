// SPDX-License-Identifier: GPL-3.0-or-later
// The cable in use, swappable while the program runs: the web page's cable
// choice takes another cable without a restart, so the design, its file
// name, its changed flag and its undo steps all stay. Every call goes to
// the cable in use; a swap is made only between device commands, when no
// command holds its turn at the cable.
#pragma once

#include <memory>
#include <string>

#include "isp/port_io.h"

namespace gds {

class SwitchableCable final : public PortIo {
 public:
  explicit SwitchableCable(std::unique_ptr<PortIo> cable) : cable_(std::move(cable)) {}

  // False (and the cable kept) while a command holds its turn.
  bool Swap(std::unique_ptr<PortIo> next);

  uint8_t In(uint16_t address) override { return cable_->In(address); }
  void Out(uint16_t address, uint8_t value) override { cable_->Out(address, value); }
  std::string Describe() const override { return cable_->Describe(); }
  bool Lost() const override { return cable_->Lost(); }
  void BeginCommand(int chip_size) override;
  void EndCommand() override;
  void Wait(Timebase& time, uint32_t ms) override { cable_->Wait(time, ms); }

 private:
  std::unique_ptr<PortIo> cable_;
  bool in_command_ = false;
};

}  // namespace gds
