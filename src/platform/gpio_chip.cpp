// GpioChip over Debian's libgpiod 1.6 (its v1 API: gpiod_chip_open,
// gpiod_line_request_*). Tested only through the backend's fake chip: this
// machine, like most, has no GPIO chip.
#include <gpiod.h>

#include <cerrno>
#include <map>

#include "platform/gpio_port.h"

namespace gds {

namespace {

constexpr const char* kConsumer = "gdsedit";

// Each caller clears errno before its library call, so a failure that sets none comes out as EIO
// and not as the 0 that means success.
int LastError() { return errno != 0 ? errno : EIO; }

class LibGpiodChip : public GpioChip {
 public:
  ~LibGpiodChip() override { Close(); }

  // A chip already open is given up first, with its lines. The two outputs are written only on
  // success.
  int Open(const std::string& path, unsigned& line_count, std::string& label) override {
    Close();
    errno = 0;
    chip_ = gpiod_chip_open(path.c_str());
    if (chip_ == nullptr) return LastError();
    line_count = gpiod_chip_num_lines(chip_);
    const char* chip_label = gpiod_chip_label(chip_);
    label = chip_label != nullptr ? chip_label : "";
    return 0;
  }

  int RequestOutput(unsigned offset, int level) override {
    return Request(offset, [level](gpiod_line* line) { return gpiod_line_request_output(line, kConsumer, level); });
  }
  int RequestInput(unsigned offset) override {
    return Request(offset, [](gpiod_line* line) { return gpiod_line_request_input(line, kConsumer); });
  }

  int Set(unsigned offset, int level) override {
    // The map holds only lines whose request succeeded, so an offset never requested gives EINVAL
    // without reaching the library.
    const auto found = lines_.find(offset);
    if (found == lines_.end()) return EINVAL;
    errno = 0;
    return gpiod_line_set_value(found->second, level) == 0 ? 0 : LastError();
  }

  int Get(unsigned offset, int& level) override {
    const auto found = lines_.find(offset);
    if (found == lines_.end()) return EINVAL;
    errno = 0;
    const int value = gpiod_line_get_value(found->second);
    // A negative value is the library's failure mark; level then keeps what the caller had in it.
    if (value < 0) return LastError();
    level = value;
    return 0;
  }

  void Close() override {
    // The line handles belong to the chip, so they are released while it is still open. Emptying
    // the map and the pointer makes a second Close harmless.
    for (auto& [offset, line] : lines_) gpiod_line_release(line);
    lines_.clear();
    if (chip_ != nullptr) gpiod_chip_close(chip_);
    chip_ = nullptr;
  }

 private:
  template <typename RequestCall>
  int Request(unsigned offset, RequestCall request) {
    if (chip_ == nullptr) return ENODEV;
    errno = 0;
    gpiod_line* line = gpiod_chip_get_line(chip_, offset);
    if (line == nullptr) return LastError();
    if (request(line) != 0) return LastError();
    // Recorded only after the request succeeds, so Close releases nothing that was not obtained.
    lines_[offset] = line;
    return 0;
  }

  gpiod_chip* chip_ = nullptr;
  std::map<unsigned, gpiod_line*> lines_;
};

}  // namespace

std::unique_ptr<GpioChip> MakeLibGpiodChip() { return std::make_unique<LibGpiodChip>(); }

}  // namespace gds
