// SPDX-License-Identifier: GPL-3.0-or-later
// FtdiBus over Debian's libftdi1 (1.5) and, for what libftdi does not say
// or keep in flight, libusb-1.0 under it. The backend's own tests run on a
// fake bus; this file is tested under tests/hardware, on adapters emulated
// at the kernel's usbfs below the real libraries. The FTDI cable's row,
// which needs the real bus, is here too.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cable/cable_list.h"
#include "cable/cables.h"
#include "cable/ftdi_port.h"

namespace gds {

namespace {

// Bytes go out and samples come back all through a transfer: a second
// without either is an adapter that stopped answering.
constexpr auto kAnswerTimeout = std::chrono::seconds(1);
constexpr auto kPumpInterval = std::chrono::milliseconds(40);
constexpr auto kCancelTimeout = std::chrono::milliseconds(500);
// Reads waiting in the kernel side by side, each of up to 64 packets and
// no larger than one request block of usbfs (libusb splits a larger read,
// and a short packet in one of its parts ends the read there, with samples
// the later parts may already hold): at 100 samples a millisecond about
// 300 ms of samples, which the adapter can send while this process is not
// running.
constexpr size_t kReadsInFlight = 8;
constexpr int kPacketsPerRead = 64;
constexpr int kLargestRead = 16384;

FtdiResult Done() { return {}; }
FtdiResult Failure(FtdiFailure failure, std::string text) { return {failure, std::move(text)}; }

const char* ChipName(ftdi_chip_type type) {
  switch (type) {
    case TYPE_AM: return "FT8U232AM";
    case TYPE_BM: return "FT232BM";
    case TYPE_2232C: return "FT2232C";
    case TYPE_R: return "FT232R";
    case TYPE_2232H: return "FT2232H";
    case TYPE_4232H: return "FT4232H";
    case TYPE_232H: return "FT232H";
    case TYPE_230X: return "FT-X";
  }
  return "FTDI";
}

FtdiFailure FailureOfUsb(int error) {
  switch (error) {
    case LIBUSB_ERROR_ACCESS: return FtdiFailure::Denied;
    case LIBUSB_ERROR_BUSY: return FtdiFailure::Busy;
    case LIBUSB_ERROR_NO_DEVICE: return FtdiFailure::Gone;
    default: return FtdiFailure::Other;
  }
}

class LibFtdiBus : public FtdiBus {
 public:
  ~LibFtdiBus() override { Close(); }

  FtdiResult Find(uint16_t vid, uint16_t pid, std::vector<FtdiDeviceInfo>& found) override {
    found.clear();
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) return Failure(FtdiFailure::Other, "libftdi could not start");
    ftdi_device_list* list = nullptr;
    const int count = ftdi_usb_find_all(ctx, &list, vid, pid);
    FtdiResult status = Done();
    if (count < 0) status = Failure(FtdiFailure::Other, ftdi_get_error_string(ctx));
    for (ftdi_device_list* item = list; item != nullptr; item = item->next) {
      FtdiDeviceInfo info;
      info.bus = libusb_get_bus_number(item->dev);
      info.address = libusb_get_device_address(item->dev);
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(item->dev, &descriptor) == 0) {
        info.vid = descriptor.idVendor;
        info.pid = descriptor.idProduct;
      }
      char description[128] = {};
      char serial[64] = {};
      // Reading the strings opens the device: without permission only the
      // IDs are known.
      libusb_device_handle* handle = nullptr;
      const int opened = libusb_open(item->dev, &handle);
      if (opened == 0) {
        libusb_close(handle);
        if (ftdi_usb_get_strings(ctx, item->dev, nullptr, 0, description, sizeof description, serial,
                                 sizeof serial) == 0) {
          info.description = description;
          info.serial = serial;
        } else {
          info.unreadable = ftdi_get_error_string(ctx);
        }
      } else {
        info.unreadable = libusb_strerror(static_cast<libusb_error>(opened));
      }
      found.push_back(info);
    }
    ftdi_list_free(&list);
    ftdi_free(ctx);
    return status;
  }

  FtdiResult Open(const FtdiDeviceInfo& device, int channel, std::string& chip) override {
    Close();
    ctx_ = ftdi_new();
    if (ctx_ == nullptr) return Failure(FtdiFailure::Other, "libftdi could not start");
    // Given back to the kernel when the interface is released.
    ctx_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    if (ftdi_set_interface(ctx_, static_cast<ftdi_interface>(INTERFACE_A + channel)) != 0) {
      return Abandon(FtdiFailure::Other, ftdi_get_error_string(ctx_));
    }
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(ctx_, &list, device.vid, device.pid) < 0) {
      return Abandon(FtdiFailure::Other, ftdi_get_error_string(ctx_));
    }
    libusb_device* found = nullptr;
    for (ftdi_device_list* item = list; item != nullptr; item = item->next) {
      if (libusb_get_bus_number(item->dev) == device.bus && libusb_get_device_address(item->dev) == device.address) {
        found = item->dev;
      }
    }
    FtdiResult status = Done();
    if (found == nullptr) {
      status = Failure(FtdiFailure::Gone, libusb_strerror(LIBUSB_ERROR_NO_DEVICE));
    } else {
      status = OpenDevice(found, channel);
    }
    ftdi_list_free(&list);
    if (!status.ok()) return Abandon(status.failure, status.reason);
    chip = ChipName(ctx_->type);
    open_ = true;
    return Done();
  }

  FtdiResult SetLatencyMs(uint8_t ms) override { return Checked(ftdi_set_latency_timer(ctx_, ms)); }
  FtdiResult SetSyncBitbang(uint8_t outputs) override {
    return Checked(ftdi_set_bitmode(ctx_, outputs, BITMODE_SYNCBB));
  }
  FtdiResult SetBaudrate(int baud) override { return Checked(ftdi_set_baudrate(ctx_, baud)); }
  FtdiResult Purge() override { return Checked(ftdi_tcioflush(ctx_)); }

  // In synchronous bit-bang the chip clocks a byte out only while it holds
  // one and has room for its sample, and its buffers last a few
  // milliseconds: a host that stops feeding it or taking its samples for
  // longer stops its clock and stretches the waits made of bytes. So the
  // bytes are handed to the kernel at once and several reads wait there side
  // by side, and the adapter keeps going while this process is not running
  // (a busy machine). libftdi keeps one of each in flight: these are
  // libusb's own transfers on the interface libftdi opened.
  FtdiResult Transfer(const uint8_t* out, uint8_t* in, size_t n, const std::function<void()>& pump,
                      SampleSpan* span) override {
    if (!open_) return Failure(FtdiFailure::Gone, "not open");
    if (n == 0) return Done();
    auto stream = std::make_unique<Stream>();
    stream->in = in;
    stream->wanted = n;
    stream->packet = static_cast<int>(ctx_->max_packet_size);
    if (stream->packet <= 2) return Failure(FtdiFailure::Other, "the adapter's endpoint is too small");
    const int packets = std::clamp(kLargestRead / stream->packet, 1, kPacketsPerRead);
    const int read_size = stream->packet * packets;
    const size_t samples_per_read = static_cast<size_t>(packets) * static_cast<size_t>(stream->packet - 2);
    const int reads = static_cast<int>(std::min<size_t>(kReadsInFlight, (n + samples_per_read - 1) / samples_per_read));
    stream->buffers.resize(static_cast<size_t>(reads) * static_cast<size_t>(read_size));
    for (int i = 0; i < reads; ++i) {
      libusb_transfer* read = libusb_alloc_transfer(0);
      if (read == nullptr) return Finish(std::move(stream), Failure(FtdiFailure::Other, "out of memory"));
      libusb_fill_bulk_transfer(read, ctx_->usb_dev, ToHost(),
                                stream->buffers.data() + static_cast<size_t>(i) * static_cast<size_t>(read_size),
                                read_size, ReadDone, stream.get(), 0);
      stream->reads.push_back(read);
      if (const int error = libusb_submit_transfer(read); error != 0) {
        return Finish(std::move(stream), SubmitFailure(error, "starting a read failed"));
      }
      ++stream->in_flight;
    }
    stream->write = libusb_alloc_transfer(0);
    if (stream->write == nullptr) return Finish(std::move(stream), Failure(FtdiFailure::Other, "out of memory"));
    libusb_fill_bulk_transfer(stream->write, ctx_->usb_dev, ToChip(),
                              const_cast<uint8_t*>(out), static_cast<int>(n), WriteDone, stream.get(), 0);
    if (const int error = libusb_submit_transfer(stream->write); error != 0) {
      return Finish(std::move(stream), SubmitFailure(error, "starting a write failed"));
    }
    ++stream->in_flight;
    stream->writing = true;

    using std::chrono::steady_clock;
    auto last_pump = steady_clock::now();
    auto last_progress = last_pump;
    size_t progress = 0;
    while ((stream->writing || stream->got < n) && stream->failure == LIBUSB_TRANSFER_COMPLETED) {
      timeval step{0, 10'000};
      int unused = 0;
      const int handled = libusb_handle_events_timeout_completed(ctx_->usb_ctx, &step, &unused);
      const auto now = steady_clock::now();
      if (stream->got != progress) {
        progress = stream->got;
        last_progress = now;
      }
      if (handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED) {
        return Finish(std::move(stream), Why("it stopped answering"));
      }
      if (now - last_progress > kAnswerTimeout) return Finish(std::move(stream), Why("it stopped answering"));
      if (now - last_pump >= kPumpInterval) {
        pump();
        last_pump = now;
      }
    }
    if (stream->failure == LIBUSB_TRANSFER_NO_DEVICE) {
      return Finish(std::move(stream), Failure(FtdiFailure::Gone, libusb_strerror(LIBUSB_ERROR_NO_DEVICE)));
    }
    if (stream->failure != LIBUSB_TRANSFER_COMPLETED) {
      return Finish(std::move(stream), Why("it stopped answering"));
    }
    if (stream->written != n) return Finish(std::move(stream), Why("writing failed"));
    if (span != nullptr && stream->first_samples > 0) {
      span->us = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(stream->last_block - stream->first_block).count());
      span->samples = n - stream->first_samples;
    }
    return Finish(std::move(stream), Done());
  }

  void Close() override {
    if (ctx_ == nullptr) return;
    if (open_) {
      // Every pin an input again before the UART takes them back.
      ftdi_set_bitmode(ctx_, 0, BITMODE_SYNCBB);
      ftdi_disable_bitbang(ctx_);
      ftdi_usb_close(ctx_);
    }
    ftdi_free(ctx_);
    ctx_ = nullptr;
    open_ = false;
  }

 private:
  FtdiResult OpenDevice(libusb_device* device, int channel) {
    // libftdi reports a refused open without its reason: ask libusb first.
    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_open(device, &handle); error != 0) {
      return Failure(FailureOfUsb(error), libusb_strerror(static_cast<libusb_error>(error)));
    }
    libusb_close(handle);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == 0) {
      const int interfaces = config->bNumInterfaces;
      libusb_free_config_descriptor(config);
      if (channel >= interfaces) {
        return Failure(FtdiFailure::Other, std::string("it has no channel ") + static_cast<char>('A' + channel));
      }
    }
    const int opened = ftdi_usb_open_dev(ctx_, device);
    if (opened == 0) return Done();
    if (opened == -8) return Failure(FtdiFailure::Denied, ftdi_get_error_string(ctx_));
    if (opened == -5 || opened == -3) return Failure(FtdiFailure::Busy, ftdi_get_error_string(ctx_));
    return Failure(FtdiFailure::Other, ftdi_get_error_string(ctx_));
  }

  FtdiResult Abandon(FtdiFailure failure, std::string text) {
    ftdi_free(ctx_);
    ctx_ = nullptr;
    return Failure(failure, std::move(text));
  }

  FtdiResult Checked(int result) {
    if (result >= 0) return Done();
    return Why(ftdi_get_error_string(ctx_));
  }

  // A failure in the middle of work: a device that has gone says so
  // through libusb, in the system's words. The driver query goes to the
  // device node, which refuses everything once the device is unplugged,
  // while the configuration may still be read from a sysfs record that the
  // kernel removes a moment later.
  FtdiResult Why(const std::string& what) {
    if (ctx_ == nullptr || ctx_->usb_dev == nullptr) return Failure(FtdiFailure::Other, what);
    int configuration = 0;
    if (libusb_kernel_driver_active(ctx_->usb_dev, ctx_->interface) == LIBUSB_ERROR_NO_DEVICE ||
        libusb_get_configuration(ctx_->usb_dev, &configuration) == LIBUSB_ERROR_NO_DEVICE) {
      return Failure(FtdiFailure::Gone, libusb_strerror(LIBUSB_ERROR_NO_DEVICE));
    }
    return Failure(FtdiFailure::Other, what);
  }

  // One Transfer's reads and write, and where its samples go. Its
  // transfers point at it until each has come back from the kernel.
  struct Stream {
    uint8_t* in = nullptr;
    size_t wanted = 0;
    size_t got = 0;
    size_t written = 0;
    int packet = 64;
    std::vector<uint8_t> buffers;
    std::vector<libusb_transfer*> reads;
    libusb_transfer* write = nullptr;
    int in_flight = 0;
    bool writing = false;
    int failure = LIBUSB_TRANSFER_COMPLETED;  // the first transfer that did not complete
    // When the first and the last block of samples came in, and the
    // samples there were after the first.
    std::chrono::steady_clock::time_point first_block, last_block;
    size_t first_samples = 0;
  };

  // Each packet from the chip starts with its two modem-status bytes; the
  // rest are samples, one for each byte clocked out.
  static void LIBUSB_CALL ReadDone(libusb_transfer* transfer) {
    auto* stream = static_cast<Stream*>(transfer->user_data);
    --stream->in_flight;
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
      const size_t before = stream->got;
      for (int at = 0; at < transfer->actual_length; at += stream->packet) {
        const int length = std::min(stream->packet, transfer->actual_length - at);
        for (int i = 2; i < length && stream->got < stream->wanted; ++i) stream->in[stream->got++] = transfer->buffer[at + i];
      }
      if (stream->got > before) {
        stream->last_block = std::chrono::steady_clock::now();
        if (stream->first_samples == 0) {
          stream->first_block = stream->last_block;
          stream->first_samples = stream->got;
        }
      }
      if (stream->got < stream->wanted && stream->failure == LIBUSB_TRANSFER_COMPLETED) {
        const int error = libusb_submit_transfer(transfer);
        if (error == 0) {
          ++stream->in_flight;
        } else {
          stream->failure = error == LIBUSB_ERROR_NO_DEVICE ? LIBUSB_TRANSFER_NO_DEVICE : LIBUSB_TRANSFER_ERROR;
        }
      }
    } else if (transfer->status != LIBUSB_TRANSFER_CANCELLED && stream->failure == LIBUSB_TRANSFER_COMPLETED) {
      stream->failure = transfer->status;
    }
  }

  static void LIBUSB_CALL WriteDone(libusb_transfer* transfer) {
    auto* stream = static_cast<Stream*>(transfer->user_data);
    --stream->in_flight;
    stream->writing = false;
    stream->written = static_cast<size_t>(transfer->actual_length);
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED && transfer->status != LIBUSB_TRANSFER_CANCELLED &&
        stream->failure == LIBUSB_TRANSFER_COMPLETED) {
      stream->failure = transfer->status;
    }
  }

  // libftdi's names for its two endpoints say which way they go from the
  // chip's side; the direction bit says it plainly.
  unsigned char ToHost() const {
    return static_cast<unsigned char>((ctx_->in_ep & LIBUSB_ENDPOINT_IN) != 0 ? ctx_->in_ep : ctx_->out_ep);
  }
  unsigned char ToChip() const {
    return static_cast<unsigned char>((ctx_->in_ep & LIBUSB_ENDPOINT_IN) != 0 ? ctx_->out_ep : ctx_->in_ep);
  }

  FtdiResult SubmitFailure(int error, const char* what) {
    if (error == LIBUSB_ERROR_NO_DEVICE) return Failure(FtdiFailure::Gone, libusb_strerror(LIBUSB_ERROR_NO_DEVICE));
    return Why(what);
  }

  // The reads still waiting (there are more than the samples need) and,
  // after a failure, everything else is cancelled; the stream is freed once
  // the kernel has given every transfer back. One that is not back within
  // the bound is left to the closing of the device, with its stream.
  FtdiResult Finish(std::unique_ptr<Stream> stream, FtdiResult result) {
    if (stream->in_flight > 0) {
      for (libusb_transfer* read : stream->reads) libusb_cancel_transfer(read);
      if (stream->writing) libusb_cancel_transfer(stream->write);
      const auto give_up = std::chrono::steady_clock::now() + kCancelTimeout;
      while (stream->in_flight > 0 && std::chrono::steady_clock::now() < give_up) {
        timeval step{0, 10'000};
        int unused = 0;
        if (libusb_handle_events_timeout_completed(ctx_->usb_ctx, &step, &unused) < 0) break;
      }
      if (stream->in_flight > 0) {
        static_cast<void>(stream.release());
        return result;
      }
    }
    for (libusb_transfer* read : stream->reads) libusb_free_transfer(read);
    if (stream->write != nullptr) libusb_free_transfer(stream->write);
    return result;
  }

  ftdi_context* ctx_ = nullptr;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<FtdiBus> MakeLibFtdiBus() { return std::make_unique<LibFtdiBus>(); }

namespace {

Status ReadAdapter(std::string_view value, CableChoice& choice) { return ParseFtdiSelector(value, choice.ftdi); }

constexpr CableSetting kFtdiSettings[] = {
    {.variable = "GDS_FTDI",
     .help = "which FTDI adapter: serial number, VID:PID or BUS/DEVICE, @A..@D for a channel",
     .read = ReadAdapter},
};

void ListAdapters(const CableSeams& seams, const DeviceFolders&, std::vector<SeenCable>& seen) {
  std::unique_ptr<FtdiBus> bus = seams.ftdi ? seams.ftdi() : MakeLibFtdiBus();
  std::vector<FtdiDeviceInfo> found;
  const FtdiResult status = bus->Find(0, 0, found);
  if (!status.ok()) {
    seen.push_back({CableKind::Ftdi, "", "the USB devices cannot be listed (" + status.reason + ")"});
    return;
  }
  for (const FtdiDeviceInfo& device : found) {
    const std::string place = std::to_string(device.bus) + "/" + std::to_string(device.address);
    std::string details = device.description.empty() ? "FTDI adapter" : device.description;
    details += ", " + UsbId(device.vid, device.pid) + " at USB " + place;
    if (!device.unreadable.empty()) details += "; serial number unreadable (" + device.unreadable + ")";
    seen.push_back({CableKind::Ftdi, device.serial.empty() ? place : device.serial, details});
  }
}

std::unique_ptr<Cable> MakeFtdi(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                                const CableSeams& seams) {
  return std::make_unique<FtdiPort>(seams.ftdi ? seams.ftdi() : MakeLibFtdiBus(), choice.ftdi, PinsOf(choice), time,
                                    warn);
}

}  // namespace

constinit const CableType kFtdiCable = {
    .kind = CableKind::Ftdi,
    .name = "ftdi",
    .summary = "a cable on an FTDI USB adapter in synchronous bit-bang mode",
    .settings = kFtdiSettings,
    .port = {.variable = "GDS_FTDI", .device = "FTDI adapter"},
    .pins = FtdiPins,
    .list = ListAdapters,
    .make = MakeFtdi,
};

}  // namespace gds
