// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftdi_emulation.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gds::hw {

namespace {

// libftdi's names for the vendor requests and the modes.
constexpr uint8_t kReset = 0x00, kSetBaudrate = 0x03, kSetLatency = 0x09, kGetLatency = 0x0A, kSetBitmode = 0x0B,
                  kReadPins = 0x0C;
constexpr uint8_t kModeSyncBitbang = 0x04;
constexpr uint16_t kPurgeToHost = 1, kPurgeToPins = 2;  // SIO_RESET values besides 0 (the whole reset)
// The pin clock is given at the bit-bang rate the backend asks for first
// (6250 baud, which libftdi multiplies by 4 in bit-bang).
constexpr double kReferenceBaud = 25'000;
// Upper bound on how long a reap is held back. USBDEVFS_REAPURB gets the same bound as
// USBDEVFS_REAPURBNDELAY, so either one ends in EAGAIN after about 2 ms when no block has
// finished.
constexpr uint64_t kLongestReapWaitUs = 2000;
constexpr uint64_t kControlUs = 125;  // a control transfer takes a (micro)frame or so

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void PutWord(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The baud rate a divisor gives, as libftdi encodes it: 14 bits of
// divisor, 3 of eighths in a code of their own, and on H chips a switch
// to the 12 MHz base.
int BaudOfDivisor(uint16_t value, uint16_t index, bool h_chip) {
  // On H chips the low byte of index carries the channel, so only its high byte joins the divisor:
  // an index of 0x0201 adds 0x20000, the bit that selects the 12 MHz base. On the others the whole
  // index goes above the 16 bits of value.
  const uint32_t encoded = h_chip ? (value | (static_cast<uint32_t>(index & 0xFF00) << 8)) : (value | (static_cast<uint32_t>(index) << 16));
  // Indexed by the three-bit code in bits 14 to 16. For value 0xC01A with index 0, the whole part
  // is 26 and code 3 means one eighth, so the rate is 3000000 / 26.125, rounded to 114833.
  constexpr int kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const double base = (h_chip && (encoded & 0x20000) != 0) ? 12'000'000.0 : 3'000'000.0;
  const uint32_t whole = encoded & 0x3FFF;
  const int eighths = kEighths[(encoded >> 14) & 7];
  // Divisors 0 and 1 without a fraction are codes of their own, for the full base and for base /
  // 1.5. Taking 0 literally would divide by zero below.
  if (whole == 0 && eighths == 0) return static_cast<int>(base);
  if (whole == 1 && eighths == 0) return static_cast<int>(base / 1.5);
  return static_cast<int>(std::lround(base / (whole + eighths / 8.0)));
}

}  // namespace

FtdiModel Ft232r() { return {"FT232R", 0x6001, 0x0600, 1, 64, 256, 128, "12", "FT232R USB UART"}; }
FtdiModel Ft2232h() { return {"FT2232H", 0x6010, 0x0700, 2, 512, 4096, 4096, "480", "Dual RS232-HS"}; }

// A request block between Submit and the reap that returns it, owned by urbs_ under its client and
// its address in the program. The channel queues hold bare pointers to it, so it must leave outs
// and ins before it is erased. A block may be done with done_us still ahead: its outcome is
// settled, but TryReap holds it back until that time.
struct FtdiEmulation::Urb {
  void* client = nullptr;
  uint64_t address = 0;
  IoctlCall::Block block;   // the request block in the program
  IoctlCall::Block buffer;  // its data
  int type = 0;
  int endpoint = 0;
  int length = 0;
  int actual = 0;
  int status = 0;
  bool done = false;
  double done_us = 0;
  uint64_t out_end = 0;  // OUT: the byte count of its channel once it is all taken
};

// The state of one port of the chip. Time moves in it only through AdvanceChannel, which works
// from the time of the last tick and the last packet instead of a running thread.
struct FtdiEmulation::Channel {
  std::optional<test::WiredChip> far_end;
  uint8_t mode = 0;  // 0: reset (UART)
  uint8_t outputs = 0;
  uint8_t latch = 0;  // the levels the outputs drive
  int latency_ms = 16;
  double ticks_per_us = 0.1;
  // Bytes from the host: those not yet clocked, with when each came.
  std::deque<std::pair<uint8_t, double>> to_pins;
  // Running totals. Their difference equals the size of to_pins, which is why a purge has to raise
  // bytes_clocked along with emptying the queue.
  uint64_t bytes_in = 0, bytes_clocked = 0;
  double last_tick_us = 0;
  std::deque<uint8_t> to_host;  // samples waiting for a packet
  double last_packet_us = 0;
  std::deque<Urb*> outs, ins;  // in flight, oldest first
  bool halted = false;  // the IN endpoint stalled
};

// What one opener of the device holds: its claimed interfaces, and the blocks handed back by a
// reap whose memory must stay valid until the answer has reached the program. The destructor
// releases those left over when the client closes.
struct FtdiEmulation::Client {
  std::set<int> claimed;
  std::vector<IoctlCall::Block> reaped;
  ~Client() {
    for (const IoctlCall::Block& block : reaped) IoctlCall::Release(block);
  }
};

FtdiEmulation::FtdiEmulation(const FtdiModel& model, std::string serial, int device_number,
                             std::vector<std::optional<PinMap>> wirings, double ticks_per_ms, Later& later)
    : model_(model), serial_(std::move(serial)), device_number_(device_number), ticks_per_ms_(ticks_per_ms),
      later_(later) {
  // A channel past the end of wirings, or with an empty entry there, gets no far end; its undriven
  // pins then read high.
  for (int c = 0; c < model_.channels; ++c) {
    auto channel = std::make_unique<Channel>();
    if (c < static_cast<int>(wirings.size()) && wirings[c]) {
      channel->far_end.emplace(*wirings[c]);
      // Every pin an input, pulled up, until the backend drives some.
      const uint8_t levels = PinLevels(*channel);
      channel->far_end->Drive([levels](int pin) { return static_cast<uint8_t>((levels >> pin) & 1); }, 0);
    }
    // Stands in until the backend's first baud rate request. With 100 ticks per ms at the
    // reference rate, 9600 baud gives 0.0384 ticks per microsecond, about 26 us a tick.
    channel->ticks_per_us = TicksPerUs(9600);
    channels_.push_back(std::move(channel));
  }
}

// Only blocks not yet reaped are released here; reaped ones belong to their Client, whose
// destructor lets them go.
FtdiEmulation::~FtdiEmulation() {
  for (auto& [address, urb] : urbs_) {
    IoctlCall::Release(urb->block);
  }
}

// Scales linearly from the reference rate: with ticks_per_ms_ at 100, 25000 baud gives 0.1 ticks
// per microsecond and 50000 baud gives 0.2.
double FtdiEmulation::TicksPerUs(int baud) const { return ticks_per_ms_ / 1000.0 * baud / kReferenceBaud; }

std::string FtdiEmulation::Node() const {
  char node[40];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", device_number_);
  return node;
}

std::string FtdiEmulation::SysPath() const {
  return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(device_number_);
}

// Describes the device as text: P is the sysfs path without its /sys prefix, N the node, E the
// udev properties, A the sysfs attributes and H a binary attribute in hex. The numbers here must
// agree with Node() and SysPath(), and the descriptors with what Submit and Control accept.
std::string FtdiEmulation::Record() const {
  // The device descriptor, then the configuration with one vendor
  // interface of two bulk endpoints for each channel.
  std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 8};
  PutWord(d, 0x0403);
  PutWord(d, model_.pid);
  PutWord(d, model_.bcd_device);
  // String indices for manufacturer, product and serial number, which Control answers under the
  // same numbers, then the count of configurations.
  d.insert(d.end(), {1, 2, 3, 1});
  // The configuration's total length must match the bytes appended below: 32 for one channel, 55
  // for two.
  const int total = 9 + model_.channels * (9 + 7 + 7);
  d.insert(d.end(), {9, 2});
  PutWord(d, static_cast<uint16_t>(total));
  d.insert(d.end(), {static_cast<uint8_t>(model_.channels), 1, 0, 0xA0, 45});
  for (int c = 0; c < model_.channels; ++c) {
    d.insert(d.end(), {9, 4, static_cast<uint8_t>(c), 0, 2, 0xFF, 0xFF, 0xFF, 2});
    // Channel 0 gets endpoints 0x81 and 0x02, channel 1 gets 0x83 and 0x04. Submit reverses this
    // numbering to find the channel.
    d.insert(d.end(), {7, 5, static_cast<uint8_t>(0x81 + 2 * c), 2});
    PutWord(d, static_cast<uint16_t>(model_.packet_size));
    d.push_back(0);
    d.insert(d.end(), {7, 5, static_cast<uint8_t>(0x02 + 2 * c), 2});
    PutWord(d, static_cast<uint16_t>(model_.packet_size));
    d.push_back(0);
  }
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%03d", device_number_);
  const std::string dev = std::to_string(device_number_);
  char ids[64];
  std::snprintf(ids, sizeof ids, "E: PRODUCT=403/%x/%x\nA: idProduct=%04x\nA: bcdDevice=%04x\n", model_.pid,
                model_.bcd_device, model_.pid, model_.bcd_device);
  return "P: " + SysPath().substr(4) + "\nN: bus/usb/001/" + numbers + "\nE: DEVNAME=/dev/bus/usb/001/" + numbers +
         "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" + numbers +
         "\nE: MAJOR=189\nE: MINOR=" + std::to_string(device_number_ - 1) + "\n" + ids +
         "A: busnum=1\nA: devnum=" + dev + "\nA: dev=189:" + std::to_string(device_number_ - 1) +
         "\nA: idVendor=0403\nA: speed=" + model_.speed +
         "\nA: bConfigurationValue=1\nA: bNumConfigurations=1\nA: bNumInterfaces= " +
         std::to_string(model_.channels) + "\nA: manufacturer=FTDI\nA: product=" + model_.product +
         "\nA: serial=" + serial_ + "\nH: descriptors=" + Hex(d) + "\n";
}

void FtdiEmulation::SetFaults(const FtdiFaults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
  // The thresholds are given relative to this call but compared with the running total, so the
  // samples already sent are added: a stall after 100 samples, set when 5000 have gone out,
  // triggers at 5100. A negative threshold means the fault is off and stays as it is.
  const auto sent = static_cast<int64_t>(seen_.samples);
  if (faults_.stall_after_samples >= 0) faults_.stall_after_samples += sent;
  if (faults_.silent_after_samples >= 0) faults_.silent_after_samples += sent;
}

void FtdiEmulation::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The chip must catch up before gone_ is set, because Advance does nothing afterwards. Blocks
  // that finish by this moment keep their own results, and the rest fail with ESHUTDOWN and wait
  // to be reaped.
  Advance(NowUs());
  gone_ = true;
  const double now_us = static_cast<double>(NowUs());
  for (auto& [address, urb] : urbs_) {
    if (!urb->done) Complete(*urb, -ESHUTDOWN, now_us);
  }
}

// Returns a copy taken under the lock, so the caller can inspect it while the emulation goes on.
// The channel must exist and must have been given a wiring.
test::WiredChip FtdiEmulation::FarEnd(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  return *channels_[static_cast<size_t>(channel)]->far_end;
}

void FtdiEmulation::StickCell(int channel, int row, int cell, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  channels_[static_cast<size_t>(channel)]->far_end->Chip().StickCell(row, cell, value);
}

FtdiEmulation::Seen FtdiEmulation::Observed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

void FtdiEmulation::OnClosed(void* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing the client releases the blocks it had reaped and drops its claims, so another client
  // can claim those interfaces. Its unreaped blocks are dealt with below; bytes they already
  // queued for the pins are still clocked out.
  clients_.erase(client);
  for (auto it = urbs_.begin(); it != urbs_.end();) {
    Urb* urb = it->second.get();
    if (urb->client != client) {
      ++it;
      continue;
    }
    for (auto& channel : channels_) {
      std::erase(channel->outs, urb);
      std::erase(channel->ins, urb);
    }
    IoctlCall::Release(urb->block);
    it = urbs_.erase(it);
  }
}

// Bit n of the result is pin n. An output shows the latch, but only outside mode 0; otherwise the
// far end decides, if there is one. The wire fault is applied last, to the whole byte, so it
// alters both what the far end is driven with and what the host samples.
uint8_t FtdiEmulation::PinLevels(const Channel& channel) const {
  uint8_t levels = 0;
  for (int pin = 0; pin < 8; ++pin) {
    uint8_t level = 1;  // an input nobody drives reads high
    if ((channel.outputs >> pin & 1) != 0 && channel.mode != 0) {
      level = static_cast<uint8_t>((channel.latch >> pin) & 1);
    } else if (channel.far_end) {
      level = channel.far_end->InputLevel(pin);
    }
    levels = static_cast<uint8_t>(levels | (level << pin));
  }
  return faults_.wire ? faults_.wire(levels) : levels;
}

void FtdiEmulation::OnIoctl(std::shared_ptr<IoctlCall> call) {
  const unsigned long request = call->Request();
  // The lock is held through Submit, Discard and Reap as well, so those must not take it again.
  std::unique_lock<std::mutex> lock(mutex_);
  Client& client = *clients_.emplace(call->Client(), std::make_unique<Client>()).first->second;
  for (const IoctlCall::Block& block : client.reaped) IoctlCall::Release(block);
  client.reaped.clear();
  // Reaping stays possible after an unplug so that the program can collect the blocks Unplug
  // failed, in keeping with the reap-after-disconnect capability reported below.
  if (gone_ && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_REAPURB) {
    call->Answer(-1, ENODEV);
    return;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      auto* caps = reinterpret_cast<uint32_t*>(call->Pointed(sizeof(uint32_t)));
      if (caps == nullptr) return call->Answer(-1, EFAULT);
      *caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
              USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      return call->Answer(0);
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_CLAIMINTERFACE: {
      auto* interface = reinterpret_cast<uint32_t*>(call->Pointed(sizeof(uint32_t)));
      if (interface == nullptr) return call->Answer(-1, EFAULT);
      if (*interface >= static_cast<uint32_t>(model_.channels)) return call->Answer(-1, ENOENT);
      // An interface counts as taken if another client claimed it or the busy fault is on. A
      // client claiming its own interface again succeeds.
      bool elsewhere = faults_.busy;
      for (auto& [other, state] : clients_) {
        if (other != call->Client() && state->claimed.count(static_cast<int>(*interface)) != 0) elsewhere = true;
      }
      if (elsewhere) return call->Answer(-1, EBUSY);
      client.claimed.insert(static_cast<int>(*interface));
      return call->Answer(0);
    }
    case USBDEVFS_RELEASEINTERFACE: {
      auto* interface = reinterpret_cast<uint32_t*>(call->Pointed(sizeof(uint32_t)));
      if (interface == nullptr) return call->Answer(-1, EFAULT);
      if (client.claimed.erase(static_cast<int>(*interface)) == 0) return call->Answer(-1, EINVAL);
      return call->Answer(0);
    }
    case USBDEVFS_GETDRIVER: {
      auto* driver = reinterpret_cast<usbdevfs_getdriver*>(call->Pointed(sizeof(usbdevfs_getdriver)));
      if (driver == nullptr) return call->Answer(-1, EFAULT);
      // An interface this client has not claimed is reported as bound to the serial driver, as on
      // a machine where the kernel took the device first.
      std::snprintf(driver->driver, sizeof driver->driver, "%s", client.claimed.count(static_cast<int>(driver->interface)) != 0 ? "usbfs" : "ftdi_sio");
      return call->Answer(0);
    }
    case USBDEVFS_IOCTL:  // the serial driver detached or given back
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
      return call->Answer(0);
    case USBDEVFS_CLEAR_HALT: {
      // Whichever endpoint the request names, all channels are released. The stall fault is
      // switched off too: its threshold has already been passed, so the next packet would halt the
      // channel again.
      for (auto& channel : channels_) channel->halted = false;
      faults_.stall_after_samples = -1;
      return call->Answer(0);
    }
    case USBDEVFS_SUBMITURB:
      return Submit(call);
    case USBDEVFS_DISCARDURB:
      return Discard(call);
    case USBDEVFS_REAPURBNDELAY:
    case USBDEVFS_REAPURB:
      return Reap(call);
    default:
      return call->Answer(-1, ENOTTY);
  }
}

void FtdiEmulation::Submit(const std::shared_ptr<IoctlCall>& call) {
  const uint64_t address = call->Value();  // before the pointer is resolved into this process
  IoctlCall::Block block = call->PointedBlock(sizeof(usbdevfs_urb));
  if (block.bytes == nullptr) return call->Answer(-1, EFAULT);
  auto* request = reinterpret_cast<usbdevfs_urb*>(block.bytes);
  auto urb = std::make_unique<Urb>();
  urb->client = call->Client();
  urb->address = address;
  urb->type = request->type;
  urb->endpoint = request->endpoint;
  urb->length = request->buffer_length;
  urb->buffer = IoctlCall::Resolve(block, offsetof(usbdevfs_urb, buffer), static_cast<size_t>(request->buffer_length));
  if (urb->length > 0 && urb->buffer.bytes == nullptr) return call->Answer(-1, EFAULT);
  // The program's block is written only when it is reaped, long after this call is answered, so it
  // has to be kept beyond the call.
  urb->block = IoctlCall::Keep(block);
  const uint64_t now_us = NowUs();
  // Brings the chip up to the present before the new block joins a queue. The second Advance at
  // the end then lets the block take effect, so an OUT block that fits the FIFO completes at once.
  Advance(now_us);
  Urb& kept = *urb;
  urbs_[std::make_pair(call->Client(), address)] = std::move(urb);
  if (kept.type == USBDEVFS_URB_TYPE_CONTROL) {
    // A refused control request is still a successful submit; the program learns of the stall from
    // the block's status when it reaps it.
    if (!Control(kept, now_us)) Complete(kept, -EPIPE, static_cast<double>(now_us + kControlUs));
    return call->Answer(0);
  }
  // Endpoints 1 and 2 give channel 0, and 3 and 4 give channel 1. Endpoint 0 gives -1 and is
  // refused below.
  const int number = ((kept.endpoint & 0x0F) + 1) / 2 - 1;
  if (kept.type != USBDEVFS_URB_TYPE_BULK || number < 0 || number >= model_.channels) {
    urbs_.erase(std::make_pair(call->Client(), address));
    return call->Answer(-1, EINVAL);
  }
  Channel& channel = *channels_[static_cast<size_t>(number)];
  if ((kept.endpoint & 0x80) != 0) {
    if (channel.halted) {
      // Failed when the host controller next tries the endpoint.
      Complete(kept, -EPIPE, static_cast<double>(now_us + kControlUs));
    } else {
      // With no IN block waiting, the latency timer restarts now. Otherwise a long idle time would
      // make a nearly empty packet due at once.
      if (channel.ins.empty()) channel.last_packet_us = std::max(channel.last_packet_us, static_cast<double>(now_us));
      channel.ins.push_back(&kept);
    }
  } else {
    // Bytes keep their arrival time so that none is clocked before it came, even when Advance
    // later catches up over a long stretch.
    for (int i = 0; i < kept.length; ++i) channel.to_pins.emplace_back(kept.buffer.bytes[i], static_cast<double>(now_us));
    channel.bytes_in += static_cast<uint64_t>(kept.length);
    kept.out_end = channel.bytes_in;
    channel.outs.push_back(&kept);
  }
  Advance(now_us);
  call->Answer(0);
}

// Carries out a control transfer at once and marks it done one transfer time later. The buffer
// starts with the 8-byte setup packet and the data follows it. Returns false, which Submit turns
// into a stall, for a buffer too short for the setup packet, a string it does not have or a
// request it does not know.
bool FtdiEmulation::Control(Urb& urb, uint64_t now_us) {
  if (urb.length < 8) return false;
  const uint8_t* setup = urb.buffer.bytes;
  const uint8_t type = setup[0], request = setup[1];
  const uint16_t value = Word(setup + 2), index = Word(setup + 4), length = Word(setup + 6);
  uint8_t* data = urb.buffer.bytes + 8;
  // Answers are cut to what the host asked for or what its buffer holds, whichever is less.
  const int room = std::min<int>(length, urb.length - 8);
  int answered = 0;
  if (type == 0x80 && request == 6 && (value >> 8) == 3) {  // GET_DESCRIPTOR, a string
    std::vector<uint8_t> string;
    const int which = value & 0xFF;
    if (which == 0) {
      string = {4, 3, 0x09, 0x04};
    } else {
      const std::string text = which == 1 ? "FTDI" : which == 2 ? model_.product : which == 3 ? serial_ : "";
      if (text.empty()) return false;
      // A string descriptor is its length, the type 3 and then UTF-16LE text, so "FTDI" takes 10
      // bytes. Widening each char with a zero byte works for ASCII only.
      string = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
      for (char ch : text) string.insert(string.end(), {static_cast<uint8_t>(ch), 0});
    }
    answered = std::min<int>(room, static_cast<int>(string.size()));
    std::memcpy(data, string.data(), static_cast<size_t>(answered));
  } else if ((type & 0x60) == 0x40) {  // vendor: the chip's own
    // On chips with several channels the low byte of the index counts from 1; 0 and numbers too
    // high are clamped to the first and last channel. A chip with one channel ignores it.
    const int number = model_.channels == 1 ? 0 : std::clamp((index & 0xFF) - 1, 0, model_.channels - 1);
    Channel& channel = *channels_[static_cast<size_t>(number)];
    switch (request) {
      case kReset:
        if (value == 0 || value == kPurgeToHost) channel.to_host.clear();
        if (value == 0 || value == kPurgeToPins) {
          channel.to_pins.clear();
          // Purged bytes count as clocked. Without this, bytes_clocked would lag for good and
          // later OUT blocks would complete too late or not at all.
          channel.bytes_clocked = channel.bytes_in;
          for (Urb* out : channel.outs) Complete(*out, 0, static_cast<double>(now_us));
          channel.outs.clear();
        }
        break;
      case kSetBaudrate: {
        const int baud = BaudOfDivisor(value, index, model_.channels > 1);
        channel.ticks_per_us = TicksPerUs(baud);
        break;
      }
      case kSetLatency: channel.latency_ms = std::max(1, value & 0xFF); break;
      case kGetLatency:
        if (room >= 1) data[answered++] = static_cast<uint8_t>(channel.latency_ms);
        break;
      case kSetBitmode: {
        // The low byte of value is the mask of output pins and the high byte the mode, so 0x04FF
        // makes all eight pins outputs in synchronous bit-bang. The latch is kept, and the far end
        // is driven again because a change of direction alone can change the levels.
        channel.outputs = static_cast<uint8_t>(value & 0xFF);
        channel.mode = static_cast<uint8_t>(value >> 8);
        seen_.bit_modes.push_back(channel.mode);
        if (channel.far_end) {
          const uint8_t levels = PinLevels(channel);
          channel.far_end->Drive([levels](int pin) { return static_cast<uint8_t>((levels >> pin) & 1); },
                                 static_cast<uint64_t>(now_us));
        }
        break;
      }
      case kReadPins:
        if (room >= 1) data[answered++] = PinLevels(channel);
        break;
      default: break;  // modem control, flow control, line settings: nothing the pins show
    }
  } else if (type == 0x00 && request == 9) {  // SET_CONFIGURATION
  } else {
    return false;
  }
  Complete(urb, 0, static_cast<double>(now_us + kControlUs));
  urb.actual = answered;
  return true;
}

// Only records the outcome. The block stays in urbs_ until it is reaped, and the caller takes it
// off its channel's queue.
void FtdiEmulation::Complete(Urb& urb, int status, double time_us) {
  urb.done = true;
  urb.status = status;
  urb.done_us = time_us;
}

// One tick of the pin clock: the sample of every pin, then the byte.
void FtdiEmulation::Tick(Channel& channel, double time_us) {
  const uint8_t byte = channel.to_pins.front().first;
  channel.to_pins.pop_front();
  ++channel.bytes_clocked;
  channel.last_tick_us = time_us;
  // In UART mode bytes use up time and leave the queue, but the pins do not show them.
  if (channel.mode == 0) return;
  const bool sync = channel.mode == kModeSyncBitbang;
  // The sample comes before the latch changes, so the one taken with byte n shows the pins as byte
  // n-1 left them. Swapping the two would shift all the data read back by one tick.
  if (sync) channel.to_host.push_back(PinLevels(channel));
  channel.latch = byte;
  if (channel.far_end) {
    const uint8_t levels = PinLevels(channel);
    channel.far_end->Drive([levels](int pin) { return static_cast<uint8_t>((levels >> pin) & 1); },
                           static_cast<uint64_t>(time_us));
  }
}

// Appends one packet to the oldest IN block, which must exist. Without short_packet, to_host must
// hold a full payload. Packets start with two status bytes, so 64 bytes carry at most 62 samples
// and 512 carry 510.
void FtdiEmulation::SendPacket(Channel& channel, double time_us, bool short_packet) {
  Urb& urb = *channel.ins.front();
  const int payload = model_.packet_size - 2;
  int samples = short_packet ? static_cast<int>(std::min<size_t>(channel.to_host.size(), static_cast<size_t>(payload)))
                             : payload;
  if (faults_.short_packets > 0) samples = std::min(samples, faults_.short_packets);
  uint8_t* at = urb.buffer.bytes + urb.actual;
  at[0] = 0x01;  // modem status: the reserved bit that reads 1
  at[1] = 0x60;  // line status: transmitter empty
  for (int i = 0; i < samples; ++i) {
    at[2 + i] = channel.to_host.front();
    channel.to_host.pop_front();
  }
  urb.actual += 2 + samples;
  seen_.samples += static_cast<uint64_t>(samples);
  channel.last_packet_us = time_us;
  // A packet that is not full ends the block, as does a lack of room for another whole packet: a
  // 128-byte block with 64-byte packets ends after two full ones.
  if (samples < payload || urb.length - urb.actual < model_.packet_size) {
    ++in_urbs_;
    double due_us = time_us;
    // With late_every at 3, the third, sixth and ninth finished IN blocks are held back by
    // late_us. Their data is already in place; only the time at which they can be reaped moves.
    if (faults_.late_every > 0 && in_urbs_ % static_cast<uint64_t>(faults_.late_every) == 0) {
      due_us += static_cast<double>(faults_.late_us);
    }
    Complete(urb, 0, due_us);
    channel.ins.pop_front();
  }
  if (faults_.stall_after_samples >= 0 && seen_.samples >= static_cast<uint64_t>(faults_.stall_after_samples)) {
    channel.halted = true;
    // The block finished just above keeps its data; those still waiting fail, and new IN blocks
    // fail in Submit until the halt is cleared.
    for (Urb* in : channel.ins) Complete(*in, -EPIPE, time_us);
    channel.ins.clear();
  }
}

// The chip's work up to now: ticks, packets and completions, in the order
// of their times.
void FtdiEmulation::AdvanceChannel(Channel& channel, uint64_t now_us) {
  const double now = static_cast<double>(now_us);
  const size_t payload = static_cast<size_t>(model_.packet_size - 2);
  auto silent = [this] {
    return faults_.silent_after_samples >= 0 && seen_.samples >= static_cast<uint64_t>(faults_.silent_after_samples);
  };
  while (!silent()) {
    const double latency_due = channel.last_packet_us + channel.latency_ms * 1000.0;
    double tick_due = -1;
    // In synchronous mode a full sample FIFO stops the clock, so no sample is lost: the bytes wait
    // until a packet makes room.
    const bool room = channel.mode != kModeSyncBitbang || channel.to_host.size() < model_.to_host_fifo;
    if (!channel.to_pins.empty() && room) {
      // A tick needs a full period since the last one and a byte that has arrived. At 0.1 ticks
      // per microsecond after a tick at 1000, a waiting byte is clocked at 1010, but one that
      // comes at 1500 is clocked at 1500.
      tick_due = std::max(channel.last_tick_us + 1.0 / channel.ticks_per_us, channel.to_pins.front().second);
    }
    const bool full = channel.to_host.size() >= payload && !channel.ins.empty();
    if (full) {
      // A full packet does not wait for the latency timer. It is dated by the tick that filled it,
      // or by the previous packet if that went later.
      SendPacket(channel, std::max(channel.last_tick_us, channel.last_packet_us), false);
      continue;
    }
    // A latency packet goes only if no tick comes before it; otherwise the sample from that tick
    // would be missing from it. On a tie the packet goes first.
    if (!channel.ins.empty() && latency_due <= now && (tick_due < 0 || latency_due <= tick_due)) {
      SendPacket(channel, latency_due, true);
      continue;
    }
    if (tick_due >= 0 && tick_due <= now) {
      Tick(channel, tick_due);
      // An OUT block is done when all its bytes are in the chip.
      while (!channel.outs.empty() &&
             channel.outs.front()->out_end <= channel.bytes_clocked + model_.to_pins_fifo) {
        Complete(*channel.outs.front(), 0, tick_due);
        channel.outs.front()->actual = channel.outs.front()->length;
        channel.outs.pop_front();
      }
      continue;
    }
    break;
  }
  // Blocks whose bytes fit at once.
  while (!silent() && !channel.outs.empty() &&
         channel.outs.front()->out_end <= channel.bytes_clocked + model_.to_pins_fifo) {
    Complete(*channel.outs.front(), 0, now);
    channel.outs.front()->actual = channel.outs.front()->length;
    channel.outs.pop_front();
  }
}

void FtdiEmulation::Advance(uint64_t now_us) {
  if (gone_) return;
  for (auto& channel : channels_) AdvanceChannel(*channel, now_us);
}

// When the next thing may complete: the next latency timeout, the tick that
// fills a packet, the tick that takes an OUT block's last bytes.
uint64_t FtdiEmulation::NextEventUs(uint64_t now_us) {
  double next = static_cast<double>(now_us + kLongestReapWaitUs);
  for (auto& [address, urb] : urbs_) {
    if (urb->done && urb->done_us > static_cast<double>(now_us)) next = std::min(next, urb->done_us);
  }
  for (auto& channel : channels_) {
    const double period = 1.0 / channel->ticks_per_us;
    if (!channel->ins.empty()) {
      next = std::min(next, channel->last_packet_us + channel->latency_ms * 1000.0);
      const size_t payload = static_cast<size_t>(model_.packet_size - 2);
      const size_t missing = payload > channel->to_host.size() ? payload - channel->to_host.size() : 0;
      if (missing > 0 && channel->to_pins.size() >= missing) next = std::min(next, channel->last_tick_us + period * static_cast<double>(missing));
    }
    if (!channel->outs.empty()) {
      const uint64_t needed = channel->outs.front()->out_end - model_.to_pins_fifo;
      if (needed > channel->bytes_clocked) {
        next = std::min(next, channel->last_tick_us + period * static_cast<double>(needed - channel->bytes_clocked));
      }
    }
  }
  return static_cast<uint64_t>(std::ceil(std::max(next, static_cast<double>(now_us) + 20)));
}

void FtdiEmulation::Reap(const std::shared_ptr<IoctlCall>& call) {
  IoctlCall::Block slot = call->PointedBlock(sizeof(void*));
  if (slot.bytes == nullptr) return call->Answer(-1, EFAULT);
  TryReap(call, slot, NowUs() + kLongestReapWaitUs);
}

// Under the lock. The oldest block of this client that is done by now, or
// an answer later.
void FtdiEmulation::TryReap(const std::shared_ptr<IoctlCall>& call, IoctlCall::Block slot, uint64_t give_up_us) {
  const uint64_t now_us = NowUs();
  Advance(now_us);
  Urb* oldest = nullptr;
  bool in_flight = false;
  for (auto& [address, urb] : urbs_) {
    if (urb->client != call->Client()) continue;
    in_flight = true;
    if (urb->done && urb->done_us <= static_cast<double>(now_us) && (oldest == nullptr || urb->done_us < oldest->done_us)) {
      oldest = urb.get();
    }
  }
  if (oldest != nullptr) {
    auto* request = reinterpret_cast<usbdevfs_urb*>(oldest->block.bytes);
    request->status = oldest->status;
    request->actual_length = oldest->actual;
    IoctlCall::PointAt(slot, 0, oldest->block);
    // Given back to the program with the answer; let go at its next call.
    clients_[call->Client()]->reaped.push_back(oldest->block);
    urbs_.erase(std::make_pair(oldest->client, oldest->address));
    return call->Answer(0);
  }
  if (gone_) return call->Answer(-1, ENODEV);
  if (!in_flight || now_us >= give_up_us || !call->Connected()) return call->Answer(-1, EAGAIN);
  const uint64_t next_us = std::min(NextEventUs(now_us), give_up_us);
  later_.At(next_us, [this, call, slot, give_up_us] {
    std::lock_guard<std::mutex> lock(mutex_);
    TryReap(call, slot, give_up_us);
  });
}

void FtdiEmulation::Discard(const std::shared_ptr<IoctlCall>& call) {
  const uint64_t address = call->Value();
  Advance(NowUs());
  auto found = urbs_.find(std::make_pair(call->Client(), address));
  // A block the host has not been given yet can still be taken back.
  const double now_us = static_cast<double>(NowUs());
  if (found == urbs_.end() || found->second->client != call->Client() ||
      (found->second->done && found->second->done_us <= now_us)) {
    return call->Answer(-1, EINVAL);
  }
  Urb* urb = found->second.get();
  for (auto& channel : channels_) {
    std::erase(channel->outs, urb);
    std::erase(channel->ins, urb);
  }
  Complete(*urb, -ENOENT, now_us);
  call->Answer(0);
}

}  // namespace gds::hw
