// SPDX-License-Identifier: GPL-3.0-or-later
// FtdiBus over Debian's libftdi1 (1.5) and, for what libftdi does not say,
// libusb-1.0 under it. Nothing here can be tested without an adapter: the
// backend's tests run on a fake bus, so this file stays a thin translation.
#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "cable/ftdi_port.h"

namespace gds {

namespace {

// Bytes go out and samples come back all through a transfer: a second
// without either is an adapter that stopped answering.
constexpr auto kAnswerTimeout = std::chrono::seconds(1);
constexpr auto kPumpInterval = std::chrono::milliseconds(40);
constexpr auto kCancelTimeout = std::chrono::milliseconds(500);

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

  // The read is submitted before the write and both run at once: in
  // synchronous bit-bang the chip stops clocking while its samples are not
  // taken, so a long write alone would stall.
  FtdiResult Transfer(const uint8_t* out, uint8_t* in, size_t n, const std::function<void()>& pump) override {
    if (!open_) return Failure(FtdiFailure::Gone, "not open");
    const int size = static_cast<int>(n);
    ftdi_transfer_control* read = ftdi_read_data_submit(ctx_, in, size);
    if (read == nullptr) return Why("starting a read failed");
    ftdi_transfer_control* write = ftdi_write_data_submit(ctx_, const_cast<uint8_t*>(out), size);
    if (write == nullptr) {
      Cancel(read);
      return Why("starting a write failed");
    }
    using std::chrono::steady_clock;
    auto last_pump = steady_clock::now();
    auto last_progress = last_pump;
    int progress = 0;
    while (write->completed == 0 || read->completed == 0) {
      timeval step{0, 10'000};
      int* done = write->completed == 0 ? &write->completed : &read->completed;
      const int handled = libusb_handle_events_timeout_completed(ctx_->usb_ctx, &step, done);
      const auto now = steady_clock::now();
      if (write->offset + read->offset != progress) {
        progress = write->offset + read->offset;
        last_progress = now;
      }
      if ((handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED) || now - last_progress > kAnswerTimeout) {
        // Both given back, done or not.
        for (ftdi_transfer_control* transfer : {write, read}) {
          if (transfer->completed == 0) {
            Cancel(transfer);
          } else {
            ftdi_transfer_data_done(transfer);
          }
        }
        return Why("it stopped answering");
      }
      if (now - last_pump >= kPumpInterval) {
        pump();
        last_pump = now;
      }
    }
    // The blocks say that the device has gone before its sysfs record
    // does (the kernel ends them first).
    const bool gone = (write->transfer != nullptr && write->transfer->status == LIBUSB_TRANSFER_NO_DEVICE) ||
                      (read->transfer != nullptr && read->transfer->status == LIBUSB_TRANSFER_NO_DEVICE);
    const int written = ftdi_transfer_data_done(write);
    const int sampled = ftdi_transfer_data_done(read);
    if (gone) return Failure(FtdiFailure::Gone, libusb_strerror(LIBUSB_ERROR_NO_DEVICE));
    if (written != size) return Why("writing failed");
    if (sampled != size) return Why("reading failed");
    return Done();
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

  // Not ftdi_transfer_data_cancel: libftdi's read callback submits a
  // transfer again after every block that fails unless it was cancelled,
  // and a block that fails just before the cancel (on a stalled endpoint
  // each fails at once) keeps it going while ftdi_transfer_data_cancel
  // waits for it without end. Here the transfer's callback is replaced
  // first, so that its block ends it whatever the block's outcome, and the
  // wait is bounded; a transfer still in flight then is left to the closing
  // of the device.
  void Cancel(ftdi_transfer_control* transfer) {
    if (transfer->completed == 0 && transfer->transfer != nullptr) {
      transfer->transfer->callback = EndTransfer;
      libusb_cancel_transfer(transfer->transfer);
      const auto give_up = std::chrono::steady_clock::now() + kCancelTimeout;
      while (transfer->completed == 0 && std::chrono::steady_clock::now() < give_up) {
        timeval step{0, 10'000};
        if (libusb_handle_events_timeout_completed(ctx_->usb_ctx, &step, &transfer->completed) < 0) break;
      }
      if (transfer->completed == 0) return;
    }
    libusb_free_transfer(transfer->transfer);
    free(transfer);  // libftdi's own allocation
  }

  static void LIBUSB_CALL EndTransfer(libusb_transfer* transfer) {
    static_cast<ftdi_transfer_control*>(transfer->user_data)->completed = LIBUSB_TRANSFER_CANCELLED;
  }

  ftdi_context* ctx_ = nullptr;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<FtdiBus> MakeLibFtdiBus() { return std::make_unique<LibFtdiBus>(); }

}  // namespace gds
