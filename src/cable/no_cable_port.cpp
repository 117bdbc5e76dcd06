// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/no_cable_port.h"

namespace gds {

namespace {

// Supplies the row for running without a cable; its factory ignores the choice, time base, warning
// and seams it is handed.
std::unique_ptr<Cable> MakeNone(const CableChoice&, Timebase&, const CableWarning&, const CableSeams&) {
  return std::make_unique<NoCablePort>();
}

}  // namespace

constinit const CableType kNoCable = {
    .kind = CableKind::None,
    .name = "none",
    .summary = "no cable at all",
    .make = MakeNone,
    .page_label = "No cable",
};

}  // namespace gds
