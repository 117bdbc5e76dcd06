// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cable_switch.h"

namespace gds {

// Refuses a swap to null or while in_command_ is set; the flag goes up before the cable's
// BeginCommand and down after its EndCommand.
bool SwitchableCable::Swap(std::unique_ptr<PortIo> next) {
  if (in_command_ || !next) return false;
  cable_ = std::move(next);
  return true;
}

void SwitchableCable::BeginCommand() {
  in_command_ = true;
  cable_->BeginCommand();
}

void SwitchableCable::EndCommand() {
  cable_->EndCommand();
  in_command_ = false;
}

}  // namespace gds
