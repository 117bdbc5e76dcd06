// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string_view>

#include "cable/cable_list.h"
#include "cable/cables.h"
#include "cable/device_access.h"

namespace gds {

namespace {

// Drives the cable's lines through the registers of a claimed parallel port. The constructor opens
// and claims each configured device, and from then on line traffic goes to the one at the chosen
// place. Set, Read and Rest pass register bytes through Access, which retires a device on its
// first failed ioctl and marks the cable lost. With no claimed device at the chosen place, writes
// do nothing and reads return the floating sample. The last part turns environment settings into
// the device list and describes the backend in its CableType row.
enum class Register : uint8_t { Data, Status };

// How the ISP cable is wired to a parallel port: every line one register
// bit, active high, on one pin of the connector.
struct Wire {
  Register reg;
  uint8_t mask;
  int pin;
};
// Indexed by the numeric value of Line, so the rows must stay in the enum's order. DataMask reads
// the first kDrivenLineCount rows without looking at reg, so those must all be data-register
// lines.
constexpr Wire kWiring[kLineCount] = {
    {Register::Data, 0x01, 2},    // data
    {Register::Data, 0x02, 3},    // clock
    {Register::Data, 0x04, 4},    // mode
    {Register::Data, 0x40, 8},    // sense_out
    {Register::Status, 0x20, 12}, // sense_in
    {Register::Status, 0x40, 10}, // reply
};

constexpr uint8_t MaskOf(Line line) { return kWiring[static_cast<int>(line)].mask; }

// Builds the data-register bits for a set of lines: data and mode together give 0x01 | 0x04 =
// 0x05. Input lines in the set are ignored, because the loop stops at the driven ones.
uint8_t DataMask(LineSet lines) {
  uint8_t mask = 0;
  for (int line = 0; line < kDrivenLineCount; ++line) {
    if (lines.Has(static_cast<Line>(line))) mask = static_cast<uint8_t>(mask | kWiring[line].mask);
  }
  return mask;
}

}  // namespace

PpdevPort::PpdevPort(const std::array<PpdevDevice, 3>& devices, CableWarning warn, Ioctl ioctl)
    : warn_(std::move(warn)), ioctl_(std::move(ioctl)) {
  for (size_t i = 0; i < devices.size(); ++i) {
    Device& device = devices_[i];
    device.path = devices[i].path;
    if (device.path.empty()) continue;
    struct stat info {};
    // A missing optional device stays Absent: no warning, and Describe leaves it out. One that
    // exists but cannot be opened or claimed still goes through Open and warns like the others.
    if (devices[i].optional && ::stat(device.path.c_str(), &info) != 0) continue;
    Open(device);
    opened_ = opened_ || device.state == State::Claimed;
  }
}

// Only claimed devices still own a descriptor here, since Fail has already closed the others.
PpdevPort::~PpdevPort() {
  for (Device& device : devices_) {
    if (device.state != State::Claimed) continue;
    Call(device.fd, PPRELEASE);
    ::close(device.fd);
  }
}

// An injected ioctl must keep the system call's contract, 0 for success and errno set on failure,
// because the callers compare with 0 and then read errno.
int PpdevPort::Call(int fd, unsigned long request, void* argument) {
  return ioctl_ ? ioctl_(fd, request, argument) : ::ioctl(fd, request, argument);
}

// Closes the descriptor but does not release the port, so a caller that already holds the claim
// must send PPRELEASE first. The state set here keeps Chosen from handing the device out again.
void PpdevPort::Fail(Device& device, const std::string& why) {
  if (device.fd >= 0) ::close(device.fd);
  device.fd = -1;
  device.state = State::Failed;
  if (warn_) warn_(why);
}

void PpdevPort::Open(Device& device) {
  const std::string& path = device.path;
  device.fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (device.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return Fail(device, path + ": " + ErrorText(error) + GroupHint(path));
    if (error == ENOENT || error == ENXIO || error == ENODEV) {
      return Fail(device, path + ": " + ErrorText(error) + " (no parallel port there, or the ppdev module is not loaded)");
    }
    return Fail(device, path + ": " + ErrorText(error));
  }
  // Exclusive before the claim: it only works on a device not yet registered.
  if (Call(device.fd, PPEXCL) != 0) {
    const int error = errno;  // before building the message, which may allocate
    return Fail(device, path + ": not a parallel-port device (" + ErrorText(error) + ")");
  }
  if (Call(device.fd, PPCLAIM) != 0) {
    const int error = errno;
    // These codes are reported as a port in use; any other gets its own error text, since the
    // cause then lies elsewhere.
    if (error == ENXIO || error == EBUSY || error == EAGAIN || error == EINTR) {
      return Fail(device, path + " is busy: another program has claimed it, or a driver such as lp holds the port");
    }
    return Fail(device, path + ": cannot claim the port (" + ErrorText(error) + ")");
  }
  // PPDATADIR takes a pointer to an int, where 0 means forward, the PC driving the lines, and
  // nonzero means reverse.
  int reverse = 0;  // data lines driven by the PC: they carry the clock and the data to the chip
  if (Call(device.fd, PPDATADIR, &reverse) != 0) {
    const int error = errno;
    // The claim is already held at this point, so it is given back before Fail closes the
    // descriptor. errno was saved first because this call can overwrite it.
    Call(device.fd, PPRELEASE);
    return Fail(device, path + ": cannot drive the data lines (" + ErrorText(error) + ")");
  }
  device.state = State::Claimed;
}

// place_ needs no range check here: it starts at 0 and Choose accepts only 0 to Places() - 1.
PpdevPort::Device* PpdevPort::Chosen() {
  Device& device = devices_[static_cast<size_t>(place_)];
  return device.state == State::Claimed ? &device : nullptr;
}

// A place out of range is ignored and the earlier choice stays in force.
void PpdevPort::Choose(int place) {
  if (place >= 0 && place < Places()) place_ = place;
}

// The byte goes in for a write and comes out for a read. On failure the device is released and
// closed, and lost_ stays true for the rest of the object's life, even if another place is chosen
// later.
bool PpdevPort::Access(Device& device, unsigned long request, unsigned char& byte, const char* what) {
  if (Call(device.fd, request, &byte) == 0) return true;
  const int error = errno;
  Call(device.fd, PPRELEASE);
  lost_ = true;
  Fail(device, device.path + ": " + what + " the port failed (" + ErrorText(error) + ")");
  return false;
}

// Example: with 0x41 in the register, raising clock (mask 0x02) writes 0x43, and lowering it again
// writes 0x41. If the read fails nothing is written, as the other bits would be unknown.
void PpdevPort::Set(LineSet lines, bool high) {
  Device* device = Chosen();
  if (device == nullptr) return;
  const uint8_t mask = DataMask(lines);
  unsigned char data = 0;  // the ioctls move exactly one byte
  if (!Access(*device, PPRDATA, data, "reading")) return;
  data = static_cast<unsigned char>(high ? data | mask : data & ~mask);
  Access(*device, PPWDATA, data, "writing");
}

// A status of 0x20 gives sense_in high and reply low. A failed read returns the same sample as an
// unclaimed port, so only Lost tells the two apart.
LineSample PpdevPort::Read() {
  Device* device = Chosen();
  unsigned char status = 0xFF;
  if (device == nullptr || !Access(*device, PPRSTATUS, status, "reading")) return kFloatingSample;
  return LineSample{(status & MaskOf(Line::SenseIn)) != 0, (status & MaskOf(Line::Reply)) != 0};
}

void PpdevPort::Rest() {
  Device* device = Chosen();
  if (device == nullptr) return;
  unsigned char zero = 0;
  if (!Access(*device, PPWDATA, zero, "writing")) return;
  // Access takes the byte by writable reference, so the control write does not rely on the first
  // call leaving it at 0.
  zero = 0;
  Access(*device, PPWCONTROL, zero, "writing");
}

// Failed devices are listed along with claimed ones; only places that were never tried are
// skipped.
std::string PpdevPort::Describe() const {
  std::string paths;
  for (const Device& device : devices_) {
    if (device.state == State::Absent) continue;
    if (!paths.empty()) paths += ", ";
    paths += device.path;
  }
  return paths.empty() ? "Cable: no parallel port" : "Cable: " + paths;
}

namespace {

// Set, even to nothing, a place's variable is the user's word: empty takes
// the place away.
template <size_t kPlace>
Status ReadPlace(std::string_view value, CableChoice& choice) {
  // Not optional: a device the user named is reported when it is missing, where an optional one
  // would be passed over silently.
  choice.parports[kPlace] = PpdevDevice{std::string(value), false};
  return Status{};
}

constexpr CableSetting kPpdevSettings[] = {
    {.variable = "GDS_PARPORT0",
     .help = "the parallel-port device for 0x378 (default /dev/parport0)",
     .read = ReadPlace<0>,
     .empty_is_value = true},
    {.variable = "GDS_PARPORT1",
     .help = "the parallel-port device for 0x278 (default /dev/parport1)",
     .read = ReadPlace<1>,
     .empty_is_value = true},
    {.variable = "GDS_PARPORT2",
     .help = "the parallel-port device for 0x3BC (default /dev/parport2)",
     .read = ReadPlace<2>,
     .empty_is_value = true},
};
static_assert(std::size(kPpdevSettings) == kPortBases.size(), "one setting a place");

constexpr const char* kOtherPlaces[] = {"GDS_PARPORT1", "GDS_PARPORT2"};

// Lists the nodes without opening them, so a port that is in use shows up too.
void ListParports(const CableSeams&, const DeviceFolders& folders, std::vector<SeenCable>& seen) {
  for (const std::string& path : NumberedNodes(folders.dev, "parport")) {
    seen.push_back({CableKind::Ppdev, path, "parallel port"});
  }
}

std::unique_ptr<Cable> MakePpdev(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                 const CableSeams& seams) {
  return std::make_unique<PpdevPort>(choice.parports, warn, seams.ppdev);
}

}  // namespace

constinit const CableType kPpdevCable = {
    .kind = CableKind::Ppdev,
    .name = "ppdev",
    .summary = "a cable on a parallel port, through Linux's ppdev",
    .settings = kPpdevSettings,
    .port = {.variable = "GDS_PARPORT0", .device = "parallel port", .emptied = kOtherPlaces},
    .list = ListParports,
    .make = MakePpdev,
};

}  // namespace gds
