// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cable_switch.h"

namespace gds {

// Refuses a swap between BeginCommand and EndCommand, so both reach the same cable; a refused
// cable is destroyed, not handed back.
bool SwitchableCable::Swap(std::unique_ptr<Cable> next) {
  if (in_command_ || !next) return false;
  cable_ = std::move(next);
  return true;
}

void SwitchableCable::BeginCommand(int chip_size) {
  in_command_ = true;
  cable_->BeginCommand(chip_size);
}

void SwitchableCable::EndCommand() {
  cable_->EndCommand();
  in_command_ = false;
}

}  // namespace gds
