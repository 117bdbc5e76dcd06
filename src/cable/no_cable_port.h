// SPDX-License-Identifier: GPL-3.0-or-later
// No cable anywhere: nothing opened, the sets go nowhere and the inputs
// float high. Chosen with GDS_CABLE=none.
#pragma once

#include "cable/cable_type.h"
#include "isp/cable.h"

namespace gds {

// Its row: GDS_CABLE=none.
extern const CableType kNoCable;

class NoCablePort : public Cable {
 public:
  void Set(LineSet, bool) override {}
  LineSample Read() override { return kFloatingSample; }
  bool Opened() const override { return false; }
  std::string Describe() const override { return "Cable: none"; }
};

}  // namespace gds
