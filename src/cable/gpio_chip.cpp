// SPDX-License-Identifier: GPL-3.0-or-later
// GpioChip over Debian's libgpiod 1.6 (its v1 API: gpiod_chip_open, line
// bulks, gpiod_line_request_bulk_*). Tested only through the backend's fake
// chip: this machine, like most, has no GPIO chip.
#include <gpiod.h>

#include <cerrno>

#include "cable/gpio_port.h"

namespace gds {

namespace {

constexpr const char* kConsumer = "gdsedit";

GpioResult LastError() { return GpioResult::Failed(errno != 0 ? errno : EIO); }
// What a libgpiod call that returns 0 when done did.
GpioResult Done(int result) { return result == 0 ? GpioResult{} : LastError(); }

class LibGpiodChip : public GpioChip {
 public:
  ~LibGpiodChip() override { Close(); }

  GpioResult Open(const std::string& path, unsigned& line_count, std::string& label) override {
    Close();
    errno = 0;
    chip_ = gpiod_chip_open(path.c_str());
    if (chip_ == nullptr) return LastError();
    line_count = gpiod_chip_num_lines(chip_);
    const char* chip_label = gpiod_chip_label(chip_);
    label = chip_label != nullptr ? chip_label : "";
    return GpioResult{};
  }

  GpioResult RequestOutputs(const std::vector<unsigned>& offsets, const std::vector<int>& levels, unsigned& busy) override {
    if (const GpioResult collected = Collect(offsets, outputs_, busy); !collected.ok()) return collected;
    errno = 0;
    return Done(gpiod_line_request_bulk_output(&outputs_, kConsumer, levels.data()));
  }

  GpioResult RequestInputs(const std::vector<unsigned>& offsets, unsigned& busy) override {
    if (const GpioResult collected = Collect(offsets, inputs_, busy); !collected.ok()) return collected;
    errno = 0;
    return Done(gpiod_line_request_bulk_input(&inputs_, kConsumer));
  }

  GpioResult SetOutputs(const std::vector<int>& levels) override {
    errno = 0;
    return Done(gpiod_line_set_value_bulk(&outputs_, levels.data()));
  }

  GpioResult GetInputs(std::vector<int>& levels) override {
    levels.assign(gpiod_line_bulk_num_lines(&inputs_), 0);
    errno = 0;
    return Done(gpiod_line_get_value_bulk(&inputs_, levels.data()));
  }

  void Close() override {
    if (chip_ == nullptr) return;
    if (gpiod_line_bulk_num_lines(&outputs_) > 0) gpiod_line_release_bulk(&outputs_);
    if (gpiod_line_bulk_num_lines(&inputs_) > 0) gpiod_line_release_bulk(&inputs_);
    gpiod_line_bulk_init(&outputs_);
    gpiod_line_bulk_init(&inputs_);
    gpiod_chip_close(chip_);  // also frees the lines
    chip_ = nullptr;
  }

 private:
  // The lines of `offsets` into `bulk`; a line held by another consumer is
  // named before the request fails on it.
  GpioResult Collect(const std::vector<unsigned>& offsets, gpiod_line_bulk& bulk, unsigned& busy) {
    if (chip_ == nullptr) return GpioResult::Failed(ENODEV);
    gpiod_line_bulk_init(&bulk);
    for (const unsigned offset : offsets) {
      errno = 0;
      gpiod_line* line = gpiod_chip_get_line(chip_, offset);
      if (line == nullptr) return LastError();
      if (gpiod_line_is_used(line)) {
        busy = offset;
        return GpioResult::Failed(EBUSY);
      }
      gpiod_line_bulk_add(&bulk, line);
    }
    return GpioResult{};
  }

  gpiod_chip* chip_ = nullptr;
  gpiod_line_bulk outputs_ = GPIOD_LINE_BULK_INITIALIZER;
  gpiod_line_bulk inputs_ = GPIOD_LINE_BULK_INITIALIZER;
};

}  // namespace

std::unique_ptr<GpioChip> MakeLibGpiodChip() { return std::make_unique<LibGpiodChip>(); }

}  // namespace gds
