// SPDX-License-Identifier: GPL-3.0-or-later
#include "parport_emulation.h"

#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace gds::hw {

namespace {

// The connector, written from the PC's pin-out and not from the backend:
// data bit k drives pin 2 + k; the status bits and the pins they read.
constexpr int kFirstDataPin = 2;
constexpr int kDataPins = 8;
// One input of the status register: its bit is set when the pin's level differs from `inverted`,
// so Busy's bit is 1 while pin 11 is low.
struct StatusPin {
  int pin;
  uint8_t bit;
  bool inverted;  // by the port's own hardware
};
constexpr StatusPin kStatusPins[] = {
    {15, 0x08, false},  // nError
    {13, 0x10, false},  // Select
    {12, 0x20, false},  // PaperOut
    {10, 0x40, false},  // nAck
    {11, 0x80, true},   // Busy
};
constexpr uint8_t kStatusWithoutPins = 0x07;
constexpr uint8_t kControlPins = 0x0F;   // strobe, autofeed, init, select-in
constexpr uint8_t kControlReverse = 0x20;

constexpr int kCableDataPin = 2, kCableClockPin = 3, kCableModePin = 4;
constexpr int kCableLoopOutPin = 8, kCableLoopInPin = 12, kCableReplyPin = 10;

}  // namespace

PinMap ParallelCable() {
  PinMap map;
  map.lines[static_cast<int>(Line::Data)].pin = kCableDataPin;
  map.lines[static_cast<int>(Line::Clock)].pin = kCableClockPin;
  map.lines[static_cast<int>(Line::Mode)].pin = kCableModePin;
  map.lines[static_cast<int>(Line::SenseOut)].pin = kCableLoopOutPin;
  map.lines[static_cast<int>(Line::SenseIn)].pin = kCableLoopInPin;
  map.lines[static_cast<int>(Line::Reply)].pin = kCableReplyPin;
  return map;
}

ParportEmulation::ParportEmulation(int number, std::optional<PinMap> cable) : number_(number) {
  if (cable) cable_.emplace(*cable);
  Drive();  // the levels at power-up: the latch at 0
}

std::string ParportEmulation::SysPath() const {
  return "/sys/devices/pnp0/00:0" + std::to_string(4 + number_) + "/ppdev/parport" + std::to_string(number_);
}

// For port 1, substr(4) drops "/sys", so the P line reads /devices/pnp0/00:05/ppdev/parport1.
std::string ParportEmulation::Record() const {
  const std::string name = "parport" + std::to_string(number_);
  return "P: " + SysPath().substr(4) + "\nN: " + name + "\nE: DEVNAME=/dev/" + name +
         "\nE: SUBSYSTEM=ppdev\nE: MAJOR=99\nE: MINOR=" + std::to_string(number_) + "\nA: dev=99:" +
         std::to_string(number_) + "\n";
}

// The null key stands for a program that makes no ioctls. Sweep skips it, so this claim is never
// given back: an exclusive claim gets ENXIO and a plain one stays queued.
void ParportEmulation::HeldByAnotherProgram() {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[kAnotherProgram].registered = true;
  claimed_ = true;
  holder_ = kAnotherProgram;
}

void ParportEmulation::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
}

// Only for a port made with a cable, as cable_ is dereferenced unchecked.
test::WiredChip ParportEmulation::FarEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  return *cable_;
}

ParportEmulation::Observed ParportEmulation::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return observed_;
}

// Balances the Hold of OnOpened for clients still in files_; those already swept were dropped
// then. No lock is taken, so no callback may still be running.
ParportEmulation::~ParportEmulation() {
  for (const auto& [client, file] : files_) {
    if (client != kAnotherProgram) IoctlCall::Drop(client);
  }
}

void ParportEmulation::OnOpened(void* client) {
  IoctlCall::Hold(client);
  std::vector<void*> closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed = Sweep();
    files_[client] = File{};
  }
  for (void* gone : closed) IoctlCall::Drop(gone);
}

// The caller holds mutex_. Dead waiting claims go first, so that LetGo below cannot hand the port
// to a caller that is no longer there.
std::vector<void*> ParportEmulation::Sweep() {
  // A closed file's claim waits no longer, and one it holds is given back.
  std::erase_if(waiting_, [](const std::shared_ptr<IoctlCall>& call) { return !call->Connected(); });
  std::vector<void*> closed;
  for (auto file = files_.begin(); file != files_.end();) {
    void* client = file->first;
    if (client == kAnotherProgram || IoctlCall::Open(client)) {
      ++file;
      continue;
    }
    closed.push_back(client);
    file = files_.erase(file);
    LetGo(client);
  }
  return closed;
}

// The caller holds mutex_. Does nothing for a file without the claim, so Sweep can call it for
// every closed file.
void ParportEmulation::LetGo(void* holder) {
  if (!claimed_ || holder_ != holder) return;
  claimed_ = false;
  if (waiting_.empty()) return;
  // The first waiting claim gets the port.
  const std::shared_ptr<IoctlCall> next = waiting_.front();
  waiting_.erase(waiting_.begin());
  // claimed_ and holder_ are set before the answer, so the port is never seen free between the two
  // owners. This answer is the one Handle held back when it queued the claim.
  claimed_ = true;
  holder_ = next->Client();
  next->Answer(0);
}

// With nothing on the connector every pin reads 1: 0x07 gains 0x08, 0x10, 0x20 and 0x40, while
// inverted Busy leaves 0x80 clear, giving 0x7F.
uint8_t ParportEmulation::Status() const {
  uint8_t status = kStatusWithoutPins;
  for (const StatusPin& input : kStatusPins) {
    const uint8_t level = cable_ ? cable_->InputLevel(input.pin) : 1;
    if ((level != 0) != input.inverted) status = static_cast<uint8_t>(status | input.bit);
  }
  return status;
}

// With data_ at 0x05 and the lines driven, pins 2 and 4 are high and pins 3 and 5 to 9 low.
uint8_t ParportEmulation::PinLevel(int pin) const {
  if (reverse_ || pin < kFirstDataPin || pin >= kFirstDataPin + kDataPins) return 1;  // floating
  return static_cast<uint8_t>((data_ >> (pin - kFirstDataPin)) & 1);
}

// Must follow every change of data_ or reverse_, since the far end learns of new levels only
// through this call.
void ParportEmulation::Drive() {
  if (cable_) cable_->Drive([this](int pin) { return PinLevel(pin); }, NowUs());
}

void ParportEmulation::OnIoctl(std::shared_ptr<IoctlCall> call) {
  std::vector<void*> closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file closed without a release may still hold the claim or an exclusive registration;
    // sweeping first keeps it from blocking or refusing this claim.
    if (call->Request() == PPCLAIM) closed = Sweep();
    Handle(call);
  }
  for (void* gone : closed) IoctlCall::Drop(gone);
}

void ParportEmulation::Handle(const std::shared_ptr<IoctlCall>& call) {
  if (gone_) return call->Answer(-1, ENODEV);
  const auto file = files_.find(call->Client());
  if (file == files_.end()) return call->Answer(-1, EBADF);
  const unsigned long request = call->Request();
  if (request == PPCLAIM) {
    File& own = file->second;
    // Without this check a second claim by the holder would be queued behind itself.
    if (claimed_ && holder_ == call->Client()) return call->Answer(-1, EINVAL);
    if (!own.registered) {
      for (const auto& [other, registration] : files_) {
        if (other == call->Client() || !registration.registered) continue;
        if (own.exclusive || registration.exclusive) return call->Answer(-1, ENXIO);
      }
      own.registered = true;
    }
    // Counted once registration is accepted, even if the claim then has to wait; refused claims
    // are not counted.
    ++(own.exclusive ? observed_.exclusive_claims : observed_.plain_claims);
    if (claimed_) {
      // Left unanswered on purpose, which keeps the caller blocked until LetGo reaches this call.
      waiting_.push_back(call);
      return;
    }
    claimed_ = true;
    holder_ = call->Client();
    return call->Answer(0);
  }
  Answer(*call, file->second);
}

void ParportEmulation::Answer(IoctlCall& call, File& file) {
  const unsigned long request = call.Request();
  if (request == PPEXCL) {
    if (file.registered && !file.exclusive) return call.Answer(-1, EINVAL);
    file.exclusive = true;
    return call.Answer(0);
  }
  const bool known = request == PPRELEASE || request == PPDATADIR || request == PPWDATA || request == PPRDATA ||
                     request == PPRSTATUS || request == PPWCONTROL || request == PPRCONTROL;
  // Tested before ownership, so an unknown request gets ENOTTY and is counted even from a file
  // without the claim.
  if (!known) {
    ++observed_.unanswered;
    return call.Answer(-1, ENOTTY);
  }
  if (!claimed_ || holder_ != call.Client()) return call.Answer(-1, EINVAL);
  if (request == PPRELEASE) {
    ++observed_.releases;
    LetGo(call.Client());
    return call.Answer(0);
  }
  if (request == PPDATADIR) {
    int direction = 0;
    const uint8_t* argument = call.Pointed(sizeof direction);
    if (argument == nullptr) return call.Answer(-1, EFAULT);
    // Copied out because the argument arrives as bytes, with no promise of an int's alignment.
    std::memcpy(&direction, argument, sizeof direction);
    observed_.directions.push_back(direction);
    reverse_ = direction != 0;
    Drive();
    return call.Answer(0);
  }
  // The register ioctls move exactly one byte.
  uint8_t* byte = call.Pointed(1);
  if (byte == nullptr) return call.Answer(-1, EFAULT);
  switch (request) {
    case PPWDATA:
      data_ = *byte;
      Drive();
      break;
    case PPRDATA: {
      uint8_t pins = 0;
      // Built from the pins rather than from data_: driven lines give the latch back, reversed
      // ones read 0xFF.
      for (int k = 0; k < kDataPins; ++k) pins = static_cast<uint8_t>(pins | PinLevel(kFirstDataPin + k) << k);
      *byte = pins;
      break;
    }
    case PPRSTATUS: *byte = Status(); break;
    case PPWCONTROL:
      control_ = static_cast<uint8_t>(*byte & kControlPins);
      // Bit 5 only turns the lines around; writing it as 0 does not turn them back, which takes
      // PPDATADIR with 0. Writing 0x2C sets reverse_ and PPRCONTROL then reads 0x0C.
      if ((*byte & kControlReverse) != 0) {
        reverse_ = true;
        Drive();
      }
      break;
    case PPRCONTROL: *byte = control_; break;
    default: break;
  }
  call.Answer(0);
}

}  // namespace gds::hw
