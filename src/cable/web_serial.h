// SPDX-License-Identifier: GPL-3.0-or-later
// The serial cable in the browser: the modem lines of the port the user
// chose on the page, through Web Serial (setSignals, getSignals). The
// calls are the page's (a worker cannot ask the user for a port, and a
// Promise cannot be awaited in a program that never returns to its event
// loop): each one is posted to the page, and the program waits for the
// answer in shared memory (page/shared.js). A page that does not answer
// within a few seconds counts as a port that failed. Until the user has
// chosen a port, the page keeps the levels asked for and sets them on the
// port when it is opened; the inputs read as no cable meanwhile.
#pragma once

#include <memory>

#include "cable/cable_type.h"
#include "cable/pin_map.h"
#include "cable/warning.h"
#include "isp/cable.h"

namespace gds {

std::unique_ptr<Cable> MakeWebSerialCable(CableWarning warn, const PinMap& pins = SerialPins().defaults);

// Its row in the browser build's table: GDS_CABLE=serial, the serial
// cable's pins, the page's "Serial adapter".
extern const CableType kWebSerialCable;

}  // namespace gds
