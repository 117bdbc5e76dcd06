// The ppdev backend in the browser build: a page cannot reach a parallel
// port, so every base answers as if nothing were there, and the choice
// says so once.
#include "platform/ppdev_port.h"

namespace gds {

PpdevPort::PpdevPort(const std::array<PpdevDevice, 3>& /*devices*/, CableWarning warn, PpdevIoctl /*ioctl*/)
    : warn_(std::move(warn)) {
  if (warn_) warn_("The browser cannot reach a parallel port: GDS_CABLE=ppdev finds no cable here");
}

PpdevPort::~PpdevPort() = default;

uint8_t PpdevPort::In(uint16_t /*address*/) { return 0xFF; }

void PpdevPort::Out(uint16_t /*address*/, uint8_t /*value*/) {}

std::string PpdevPort::Describe() const { return "Cable: none (no parallel port in the browser)"; }

}  // namespace gds
