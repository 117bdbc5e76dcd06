// SPDX-License-Identifier: GPL-3.0-or-later
//
// An emulated GPIO chip under the real libgpiod, preloaded into gdsprog
// (LD_PRELOAD): the kernel's GPIO character device, version 1 of its
// ioctls, as libgpiod 1.6 reaches it. umockdev cannot serve it: the line
// request hands back a new file descriptor made by the kernel, on which the
// later get and set ioctls arrive, and umockdev answers only descriptors it
// opened itself. So this preload answers the node and its handles alone:
//
//   stat/lstat   the node: a character device 254:N (gpiod_chip_open
//                checks that it is one)
//   access/open  /sys/bus/gpio/devices/gpiochipN/dev, whose "254:N" must
//                match the node's numbers
//   open         the node: a descriptor of our own
//   ioctl        GPIO_GET_CHIPINFO, GPIO_GET_LINEINFO, GPIO_GET_LINEHANDLE
//                (a new descriptor), GPIOHANDLE_GET/SET_LINE_VALUES
//   close        the node's or a handle's descriptor (a handle releases
//                its lines)
//   opendir/readdir  /dev lists the node, for `gdsprog cables`
//
// Behind the lines sits the simulated chip, wired by a pin map of the GPIO
// backend: how the cable is really wired, which a test may make differ from
// the map the program is given (a wiring fault).
//
// Set by the test, in the environment:
//   GPIO_EMU_NODE    the node, /dev/gpiochip0 by default
//   GPIO_EMU_LINES   how many lines (default 54, named GPIO0..), label "emu-gpio"
//   GPIO_EMU_WIRING  the cable's wiring in GDS_PINS form (default the backend's)
//   GPIO_EMU_CHIP    22 (default), 18, 14 or none
//   GPIO_EMU_CELLS   a file that keeps the chip's cells between runs
//   GPIO_EMU_LOG     a file that gets one line "DCMS" (data, clock, mode,
//                    sense_out as the chip sees them) at each change
//   GPIO_EMU_FAULTS  a comma list of:
//                      busy=N        line N is held by another program
//                      eacces        the node cannot be opened (Permission denied)
//                      gone_after=N  the node goes after N line-value ioctls (ENODEV)
//                      short=A:B     input line A reads output line B
//                      float=V       unconnected inputs read V (default 0)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cable/pin_map.h"
#include "cable/sim_chip.h"
#include "core/device.h"

namespace {

using namespace gds;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real function of each name, looked up once.
#define REAL(type, name)                              \
  ([]() {                                             \
    static const type real = Real<type>(#name);       \
    return real;                                      \
  }())

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using StatFn = int (*)(const char*, struct stat*);
using AccessFn = int (*)(const char*, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using OpendirFn = DIR* (*)(const char*);
using ReaddirFn = dirent* (*)(DIR*);
using Readdir64Fn = dirent64* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);
using FdopendirFn = DIR* (*)(int);

constexpr unsigned kGpioMajor = 254;

const char* Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

struct Handle {
  std::vector<unsigned> offsets;
  bool output = false;
  bool active_low = false;
};

class Emulation {
 public:
  Emulation() {
    node_ = Env("GPIO_EMU_NODE", "/dev/gpiochip0");
    const size_t slash = node_.rfind('/');
    folder_ = node_.substr(0, slash);
    name_ = node_.substr(slash + 1);
    number_ = std::atoi(name_.c_str() + std::strcspn(name_.c_str(), "0123456789"));
    sysfs_dev_ = "/sys/bus/gpio/devices/" + name_ + "/dev";
    line_count_ = static_cast<unsigned>(std::atoi(Env("GPIO_EMU_LINES", "54")));
    levels_.assign(line_count_, 0);
    owner_.assign(line_count_, -1);
    wiring_ = GpioPins().defaults;
    if (const char* wiring = std::getenv("GPIO_EMU_WIRING")) {
      const Status parsed = ParsePinMap(wiring, GpioPins(), wiring_);
      if (!parsed.ok()) {
        // A test's own mistake: say so rather than emulate a wiring nobody asked for.
        const std::string why = "GPIO_EMU_WIRING: " + parsed.error() + "\n";
        WriteAll(2, why);
        std::_Exit(99);
      }
    }
    const std::string chip = Env("GPIO_EMU_CHIP", "22");
    if (const Device* device = DeviceOfType(static_cast<int16_t>(std::atoi(chip.c_str())))) {
      chip_.emplace(device->id_byte);
    }
    cells_path_ = Env("GPIO_EMU_CELLS", "");
    if (chip_ && !cells_path_.empty()) LoadCells();
    if (chip_) chip_->OnCellsChanged([this] { SaveCells(); });
    if (const char* log = std::getenv("GPIO_EMU_LOG")) {
      log_fd_ = REAL(OpenFn, open)(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    ParseFaults(Env("GPIO_EMU_FAULTS", ""));
  }

  bool IsNode(const char* path) const { return path != nullptr && node_ == path; }
  bool IsSysfsDev(const char* path) const { return path != nullptr && sysfs_dev_ == path; }
  bool IsFolder(const char* path) const { return path != nullptr && folder_ == path; }
  bool Present() const { return !gone_; }
  bool FolderStat(struct stat* info) const { return REAL(StatFn, stat)(folder_.c_str(), info) == 0; }
  bool Ours(int fd) const { return chip_fds_.count(fd) != 0 || handles_.count(fd) != 0; }
  const std::string& Name() const { return name_; }

  void FillStat(struct stat* info) const {
    std::memset(info, 0, sizeof *info);
    info->st_mode = S_IFCHR | 0660;
    info->st_rdev = makedev(kGpioMajor, static_cast<unsigned>(number_));
    info->st_nlink = 1;
  }

  int OpenNode() {
    if (gone_) return Fail(ENOENT);
    if (eacces_) return Fail(EACCES);
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd >= 0) chip_fds_[fd] = true;
    return fd;
  }

  // The sysfs attribute as a file of its own, read by the real read().
  int OpenSysfsDev() {
    if (gone_) return Fail(ENOENT);
    const int fd = memfd_create("gpio-dev", MFD_CLOEXEC);
    if (fd < 0) return fd;
    WriteAll(fd, std::to_string(kGpioMajor) + ":" + std::to_string(number_) + "\n");
    lseek(fd, 0, SEEK_SET);
    return fd;
  }

  void Closed(int fd) {
    chip_fds_.erase(fd);
    const auto handle = handles_.find(fd);
    if (handle == handles_.end()) return;
    for (const unsigned offset : handle->second.offsets) owner_[offset] = -1;
    handles_.erase(handle);
  }

  int Ioctl(int fd, unsigned long request, void* arg) {
    if (gone_) return Fail(ENODEV);
    if (chip_fds_.count(fd) != 0) {
      switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL: return ChipInfo(static_cast<gpiochip_info*>(arg));
        case GPIO_GET_LINEINFO_IOCTL: return LineInfo(static_cast<gpioline_info*>(arg));
        case GPIO_GET_LINEHANDLE_IOCTL: return RequestLines(static_cast<gpiohandle_request*>(arg));
        default: return Fail(ENOTTY);
      }
    }
    Handle& handle = handles_.at(fd);
    if (request != GPIOHANDLE_GET_LINE_VALUES_IOCTL && request != GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
      return Fail(ENOTTY);
    }
    if (gone_after_ && value_calls_++ >= *gone_after_) {
      gone_ = true;  // unplugged: the node and its handles are gone
      return Fail(ENODEV);
    }
    auto* data = static_cast<gpiohandle_data*>(arg);
    if (request == GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
      if (!handle.output) return Fail(EPERM);
      for (size_t i = 0; i < handle.offsets.size(); ++i) {
        levels_[handle.offsets[i]] = static_cast<uint8_t>((data->values[i] != 0) != handle.active_low);
      }
      DriveChip();
      return 0;
    }
    for (size_t i = 0; i < handle.offsets.size(); ++i) {
      const uint8_t level = handle.output ? levels_[handle.offsets[i]] : InputLevel(handle.offsets[i]);
      data->values[i] = static_cast<uint8_t>((level != 0) != handle.active_low);
    }
    return 0;
  }

  // /dev as listed: the real entries, one of the node's name dropped, and
  // the node at the end.
  std::map<DIR*, bool> listed_;

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }

  void ParseFaults(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find(',', start), text.size());
      const std::string item = text.substr(start, end - start);
      start = end + 1;
      const size_t equals = item.find('=');
      const std::string key = item.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
      if (key == "busy") busy_line_ = std::atoi(value.c_str());
      if (key == "eacces") eacces_ = true;
      if (key == "gone_after") gone_after_ = std::strtoull(value.c_str(), nullptr, 10);
      if (key == "float") float_level_ = static_cast<uint8_t>(std::atoi(value.c_str()) != 0);
      if (key == "short") {
        const size_t colon = value.find(':');
        shorts_[std::atoi(value.c_str())] = std::atoi(value.c_str() + colon + 1);
      }
    }
  }

  int ChipInfo(gpiochip_info* info) const {
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->name, name_.c_str(), sizeof info->name - 1);
    std::strncpy(info->label, "emu-gpio", sizeof info->label - 1);
    info->lines = line_count_;
    return 0;
  }

  int LineInfo(gpioline_info* info) const {
    if (info->line_offset >= line_count_) return Fail(EINVAL);
    const unsigned offset = info->line_offset;
    std::memset(info, 0, sizeof *info);
    info->line_offset = offset;
    std::snprintf(info->name, sizeof info->name, "GPIO%u", offset);
    if (static_cast<int>(offset) == busy_line_) {
      info->flags = GPIOLINE_FLAG_KERNEL | GPIOLINE_FLAG_IS_OUT;
      std::strncpy(info->consumer, "another-program", sizeof info->consumer - 1);
    } else if (owner_[offset] >= 0) {
      const Handle& handle = handles_.at(owner_[offset]);
      info->flags = GPIOLINE_FLAG_KERNEL | (handle.output ? GPIOLINE_FLAG_IS_OUT : 0) |
                    (handle.active_low ? GPIOLINE_FLAG_ACTIVE_LOW : 0);
      std::strncpy(info->consumer, consumers_.at(owner_[offset]).c_str(), sizeof info->consumer - 1);
    }
    return 0;
  }

  int RequestLines(gpiohandle_request* request) {
    if (request->lines == 0 || request->lines > GPIOHANDLES_MAX) return Fail(EINVAL);
    const bool output = (request->flags & GPIOHANDLE_REQUEST_OUTPUT) != 0;
    if (output == ((request->flags & GPIOHANDLE_REQUEST_INPUT) != 0)) return Fail(EINVAL);
    Handle handle;
    handle.output = output;
    handle.active_low = (request->flags & GPIOHANDLE_REQUEST_ACTIVE_LOW) != 0;
    for (unsigned i = 0; i < request->lines; ++i) {
      const unsigned offset = request->lineoffsets[i];
      if (offset >= line_count_) return Fail(EINVAL);
      if (static_cast<int>(offset) == busy_line_ || owner_[offset] >= 0) return Fail(EBUSY);
      handle.offsets.push_back(offset);
    }
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return -1;
    for (unsigned i = 0; i < request->lines; ++i) {
      owner_[handle.offsets[i]] = fd;
      if (!output) continue;
      levels_[handle.offsets[i]] = static_cast<uint8_t>((request->default_values[i] != 0) != handle.active_low);
    }
    consumers_[fd] = request->consumer_label;
    handles_[fd] = handle;
    request->fd = fd;
    if (output) DriveChip();
    return 0;
  }

  uint8_t PinLevel(const PinChoice& choice) const {
    if (choice.pin == kNoPin || static_cast<unsigned>(choice.pin) >= line_count_) return 0;
    return levels_[static_cast<unsigned>(choice.pin)];
  }

  uint8_t InputLevel(unsigned offset) const {
    if (const auto shorted = shorts_.find(static_cast<int>(offset)); shorted != shorts_.end()) {
      return levels_[static_cast<unsigned>(shorted->second)];
    }
    const PinChoice& reply = wiring_[Line::Reply];
    if (chip_ && static_cast<int>(offset) == reply.pin) return (chip_->Reply() != 0) != reply.inverted ? 1 : 0;
    if (!wiring_.sense_loop && static_cast<int>(offset) == wiring_[Line::SenseIn].pin) {
      return PinLevel(wiring_[Line::SenseOut]);  // the loop is a wire
    }
    return float_level_;
  }

  // The chip sees the driven lines through the cable's real wiring.
  void DriveChip() {
    LineSet lines;
    for (int line = 0; line < kDrivenLineCount; ++line) {
      const PinChoice& choice = wiring_.lines[line];
      if (choice.pin == kNoPin) continue;
      if ((PinLevel(choice) != 0) != choice.inverted) lines = lines | LineSet(static_cast<Line>(line));
    }
    if (chip_) chip_->Drive(lines, NowUs());
    if (lines == logged_lines_) return;
    logged_lines_ = lines;
    if (log_fd_ < 0) return;
    std::string text;
    for (int line = 0; line < kDrivenLineCount; ++line) text += lines.Has(static_cast<Line>(line)) ? '1' : '0';
    WriteAll(log_fd_, text + "\n");
  }

  void LoadCells() {
    const int fd = REAL(OpenFn, open)(cells_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string text(kFuseRows * (kFuseCells + 1), '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    REAL(CloseFn, close)(fd);
    if (n != static_cast<ssize_t>(text.size())) return;
    FuseImage image{};
    for (int r = 0; r < kFuseRows; ++r) {
      for (int c = 0; c < kFuseCells; ++c) image[r][c] = text[static_cast<size_t>(r * (kFuseCells + 1) + c)] == '1';
    }
    chip_->LoadCells(image);
  }

  void SaveCells() {
    if (cells_path_.empty()) return;
    std::string text;
    for (const auto& row : chip_->Cells()) {
      for (const uint8_t cell : row) text += cell != 0 ? '1' : '0';
      text += '\n';
    }
    const int fd = REAL(OpenFn, open)(cells_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, text);
    REAL(CloseFn, close)(fd);
  }

  std::string node_, folder_, name_, sysfs_dev_;
  int number_ = 0;
  unsigned line_count_ = 0;
  PinMap wiring_;
  std::optional<SimChip> chip_;
  std::string cells_path_;
  int log_fd_ = -1;
  LineSet logged_lines_;
  std::vector<uint8_t> levels_;  // each line's level on the wire
  std::vector<int> owner_;       // the handle holding each line, or -1
  std::map<int, bool> chip_fds_;
  std::map<int, Handle> handles_;
  std::map<int, std::string> consumers_;
  // Faults.
  int busy_line_ = -1;
  bool eacces_ = false;
  std::optional<uint64_t> gone_after_;
  uint64_t value_calls_ = 0;
  bool gone_ = false;
  uint8_t float_level_ = 0;
  std::map<int, int> shorts_;
};

Emulation& Emu() {
  // Made at the first call that could be ours and never destroyed: the
  // program may close descriptors while its statics go.
  static Emulation* emulation = new Emulation();
  return *emulation;
}

int OpenPath(const char* path, int flags, mode_t mode, bool* handled) {
  *handled = true;
  if (Emu().IsNode(path)) return Emu().OpenNode();
  if (Emu().IsSysfsDev(path)) return Emu().OpenSysfsDev();
  *handled = false;
  (void)flags;
  (void)mode;
  return -1;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int StatPath(const char* path, struct stat* info, bool* handled) {
  *handled = true;
  if (Emu().IsNode(path)) {
    if (!Emu().Present()) {
      errno = ENOENT;
      return -1;
    }
    Emu().FillStat(info);
    return 0;
  }
  *handled = false;
  return -1;
}

dirent* NodeEntry() {
  static dirent entry{};
  entry.d_ino = 1;
  entry.d_type = DT_CHR;
  std::strncpy(entry.d_name, Emu().Name().c_str(), sizeof entry.d_name - 1);
  return &entry;
}

// The next entry of a listing of /dev, or null at its end.
template <typename Entry, typename Fn>
Entry* NextEntry(DIR* dir, Fn real) {
  const auto listed = Emu().listed_.find(dir);
  if (listed == Emu().listed_.end()) return real(dir);
  for (;;) {
    Entry* entry = real(dir);
    if (entry == nullptr) break;
    if (Emu().Name() != entry->d_name) return entry;
  }
  if (listed->second || !Emu().Present()) return nullptr;
  listed->second = true;
  return reinterpret_cast<Entry*>(NodeEntry());
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  bool handled = false;
  const int fd = OpenPath(path, flags, mode, &handled);
  return handled ? fd : REAL(OpenFn, open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  bool handled = false;
  const int fd = OpenPath(path, flags, mode, &handled);
  return handled ? fd : REAL(OpenFn, open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  bool handled = false;
  const int fd = OpenPath(path, flags, mode, &handled);
  return handled ? fd : REAL(OpenatFn, openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  bool handled = false;
  const int fd = OpenPath(path, flags, mode, &handled);
  return handled ? fd : REAL(OpenatFn, openat64)(dir, path, flags, mode);
}

int stat(const char* path, struct stat* info) {
  bool handled = false;
  const int result = StatPath(path, info, &handled);
  return handled ? result : REAL(StatFn, stat)(path, info);
}

int lstat(const char* path, struct stat* info) {
  bool handled = false;
  const int result = StatPath(path, info, &handled);
  return handled ? result : REAL(StatFn, lstat)(path, info);
}

int access(const char* path, int mode) {
  if (Emu().IsSysfsDev(path) || Emu().IsNode(path)) {
    if (Emu().Present()) return 0;
    errno = ENOENT;
    return -1;
  }
  return REAL(AccessFn, access)(path, mode);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (Emu().Ours(fd)) return Emu().Ioctl(fd, request, arg);
  return REAL(IoctlFn, ioctl)(fd, request, arg);
}

int close(int fd) {
  if (Emu().Ours(fd)) Emu().Closed(fd);
  return REAL(CloseFn, close)(fd);
}

DIR* opendir(const char* path) {
  DIR* dir = REAL(OpendirFn, opendir)(path);
  if (dir != nullptr && Emu().IsFolder(path)) Emu().listed_[dir] = false;
  return dir;
}

// How the C++ library lists a folder: openat, then fdopendir.
DIR* fdopendir(int fd) {
  DIR* dir = REAL(FdopendirFn, fdopendir)(fd);
  struct stat opened {};
  struct stat folder {};
  if (dir != nullptr && fstat(fd, &opened) == 0 && Emu().FolderStat(&folder) && opened.st_dev == folder.st_dev &&
      opened.st_ino == folder.st_ino) {
    Emu().listed_[dir] = false;
  }
  return dir;
}

dirent* readdir(DIR* dir) { return NextEntry<dirent>(dir, REAL(ReaddirFn, readdir)); }

dirent64* readdir64(DIR* dir) { return NextEntry<dirent64>(dir, REAL(Readdir64Fn, readdir64)); }

int closedir(DIR* dir) {
  Emu().listed_.erase(dir);
  return REAL(ClosedirFn, closedir)(dir);
}

}  // extern "C"
