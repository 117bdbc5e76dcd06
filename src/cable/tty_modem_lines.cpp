// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/tty_modem_lines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "cable/cable_list.h"
#include "cable/cables.h"
#include "cable/device_access.h"

namespace gds {

namespace {

// The output bits TIOCMSET writes besides DTR and RTS, kept as they were:
// Linux's TIOCM_OUT1, TIOCM_OUT2 and TIOCM_LOOP, which glibc's headers
// leave out.
constexpr int kOtherOutputs = 0x2000 | 0x4000 | 0x8000;

class TtyModemLines : public ModemLines {
 public:
  TtyModemLines(int fd, std::string path, const termios& saved, Ioctl ioctl)
      : fd_(fd), path_(std::move(path)), saved_(saved), ioctl_(std::move(ioctl)), serial_(UsbSerialOfTty(path_)) {}

  ~TtyModemLines() override {
    // A break left on would keep holding TXD after the port is closed.
    if (set_.brk) Call(TIOCCBRK, nullptr);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    Call(TIOCNXCL, nullptr);
    ::close(fd_);  // the flock goes with it
  }
  TtyModemLines(const TtyModemLines&) = delete;
  TtyModemLines& operator=(const TtyModemLines&) = delete;

  Status Start() {
    int bits = 0;
    if (Call(TIOCMGET, &bits) != 0) return Failed("cannot read its modem lines");
    // TIOCMSET replaces all modem outputs at once, so these bits are remembered here and sent
    // along in each Set.
    others_ = bits & kOtherOutputs;
    set_.dtr = (bits & TIOCM_DTR) != 0;
    set_.rts = (bits & TIOCM_RTS) != 0;
    return Status{};
  }

  Status Set(const ModemOutputs& outputs) override {
    if (!known_ || outputs.dtr != set_.dtr || outputs.rts != set_.rts) {
      // DTR and RTS go out in one call, with no step in between where just one has changed; TXD
      // follows in a call of its own.
      int bits = others_ | (outputs.dtr ? TIOCM_DTR : 0) | (outputs.rts ? TIOCM_RTS : 0);
      if (Call(TIOCMSET, &bits) != 0) return Failed("setting DTR and RTS failed");
      set_.dtr = outputs.dtr;
      set_.rts = outputs.rts;
    }
    if (!known_ || outputs.brk != set_.brk) {
      if (Call(outputs.brk ? TIOCSBRK : TIOCCBRK, nullptr) != 0) return Failed("setting TXD failed");
      // Updated after the call succeeded. If the break fails once DTR and RTS are set, Failed
      // clears known_ and the next Set sends both parts again.
      set_.brk = outputs.brk;
    }
    known_ = true;
    return Status{};
  }

  Result<std::optional<ModemInputs>> Get() override {
    int bits = 0;
    // A failed read also clears known_, so the next Set writes all outputs even if they look
    // unchanged.
    if (Call(TIOCMGET, &bits) != 0) return Failed("reading its modem lines failed");
    return std::optional<ModemInputs>{ModemInputs{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0,
                                                  (bits & TIOCM_CD) != 0, (bits & TIOCM_RI) != 0}};
  }

  std::string Name() const override { return path_; }
  std::string Identity() const override { return serial_; }

 private:
  int Call(unsigned long request, void* argument) {
    return ioctl_ ? ioctl_(fd_, request, argument) : ::ioctl(fd_, request, argument);
  }
  // After a failure the lines are as unknown as before the first call: the
  // next Set makes every call again, and fails again while the port does.
  Status Failed(const std::string& what) {
    // Read first, since building the message may change errno.
    const int error = errno;
    known_ = false;
    return Status::Failed(path_ + ": " + what + " (" + ErrorText(error) + ")");
  }

  int fd_;
  std::string path_;
  termios saved_;
  Ioctl ioctl_;
  int others_ = 0;
  ModemOutputs set_{};
  bool known_ = true;  // set_ is what the port has
  std::string serial_;
};

// How far up from a tty's device the USB device may be: the usb-serial
// port, its interface, the device.
constexpr int kLevelsToTheUsbDevice = 4;

}  // namespace

std::string UsbSerialOfTty(const std::string& path, const std::string& sys) {
  namespace fs = std::filesystem;
  std::string name = fs::path(path).filename().string();
  // A link such as /dev/serial/by-id/... names its tty.
  if (name.rfind("tty", 0) != 0) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return {};
    name = target.filename().string();
  }
  // Up the device tree by "..", which the kernel resolves from where each
  // link leads: no link of /sys is read here.
  std::string folder = sys + "/class/tty/" + name + "/device";
  for (int level = 0; level < kLevelsToTheUsbDevice; ++level, folder += "/..") {
    // The USB device is the folder with the vendor's number beside the serial.
    if (::access((folder + "/idVendor").c_str(), F_OK) != 0) continue;
    std::ifstream in(folder + "/serial");
    std::string serial;
    std::getline(in, serial);
    return serial;
  }
  return {};
}

Result<std::unique_ptr<ModemLines>> OpenTtyModemLines(const std::string& path, Ioctl ioctl) {
  using Opened = Result<std::unique_ptr<ModemLines>>;
  auto refuse = [](std::string why) -> Opened { return Status::Failed(std::move(why)); };
  // Without O_NONBLOCK the open could wait for a carrier signal; O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return refuse(path + ": " + ErrorText(error) + GroupHint(path));
    if (error == EBUSY) return refuse(path + " is busy: another program has it open");
    if (error == ENOENT || error == ENXIO || error == ENODEV) {
      return refuse(path + ": " + ErrorText(error) + " (no serial port there: is the adapter plugged in?)");
    }
    return refuse(path + ": " + ErrorText(error));
  }
  // For failures before the lines object exists, when nothing else would close fd.
  auto give_up = [fd, &refuse](std::string why) {
    ::close(fd);
    return refuse(std::move(why));
  };
  // The lock is advisory and stops just programs that also use flock; TIOCEXCL below makes the
  // kernel refuse further opens by ordinary users.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return give_up(path + " is busy: another program has it open");
    return give_up(path + ": cannot lock it (" + ErrorText(error) + ")");
  }
  // Taken before any setting is changed, as the destructor puts these back. It also refuses files
  // that are not terminals.
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    const int error = errno;
    return give_up(path + ": not a serial port (" + ErrorText(error) + ")");
  }
  // ioctl is copied, not moved, because the next call still uses it.
  auto lines = std::make_unique<TtyModemLines>(fd, path, saved, ioctl);
  // From here the lines object closes the port.
  const int exclusive = ioctl ? ioctl(fd, TIOCEXCL, nullptr) : ::ioctl(fd, TIOCEXCL);
  if (exclusive != 0) {
    const int error = errno;
    // refuse, not give_up: returning destroys lines, which closes fd, and a second close could hit
    // a descriptor reused elsewhere.
    return refuse(path + ": cannot claim it (" + ErrorText(error) + ")");
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  // CLOCAL makes the driver ignore the carrier line, which an adapter's wiring may leave at either
  // level.
  raw.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int error = errno;
    return refuse(path + ": cannot set it up (" + ErrorText(error) + ")");
  }
  // Non-blocking mode was needed for the open alone; with CLOCAL set, blocking calls no longer
  // wait for a carrier.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Reads the levels the port has after opening and setup, so that the first Set compares with the
  // real DTR and RTS.
  if (Status started = lines->Start(); !started.ok()) return started;
  return Opened(std::unique_ptr<ModemLines>(std::move(lines)));
}

namespace {

Status ReadPort(std::string_view value, CableChoice& choice) {
  choice.serial_port = value;
  return Status{};
}

constexpr CableSetting kSerialSettings[] = {
    {.variable = "GDS_SERIAL", .help = "the serial port (default /dev/ttyUSB0)", .read = ReadPort},
};

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

void ListPorts(const CableSeams&, const DeviceFolders& folders, std::vector<SeenCable>& seen) {
  namespace fs = std::filesystem;
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& path : NumberedNodes(folders.dev, prefix)) {
      const std::string name = fs::path(path).filename().string();
      std::error_code unreadable;
      const fs::path link = fs::read_symlink(folders.sys + "/class/tty/" + name + "/device/driver", unreadable);
      const std::string driver = link.filename().string();
      std::string details = driver.empty() ? "serial port" : "serial port, driver " + driver;
      // The one name that tells two adapters of one kind apart.
      if (const std::string serial = UsbSerialOfTty(path, folders.sys); !serial.empty()) {
        details += ", serial number " + serial;
      }
      seen.push_back({CableKind::Serial, path, details});
    }
  }
  // Linux makes ttyS0..31 whether or not a UART is there; type 0 is none.
  for (const std::string& path : NumberedNodes(folders.dev, "ttyS")) {
    const std::string type = FirstLine(folders.sys + "/class/tty/" + fs::path(path).filename().string() + "/type");
    if (type.empty() || type == "0") continue;
    seen.push_back({CableKind::Serial, path, "serial port on the computer"});
  }
}

std::unique_ptr<Cable> MakeSerial(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                  const CableSeams& seams) {
  Result<std::unique_ptr<ModemLines>> opened =
      seams.serial ? seams.serial(choice.serial_port) : OpenTtyModemLines(choice.serial_port);
  if (!opened.ok() && warn) warn(opened.error());
  std::unique_ptr<ModemLines> lines = opened.ok() ? std::move(*opened) : MakeAbsentModemLines(choice.serial_port);
  return std::make_unique<OwningModemCable>(std::move(lines), warn, PinsOf(choice));
}

}  // namespace

constinit const CableType kSerialCable = {
    .kind = CableKind::Serial,
    .name = "serial",
    .summary = "a cable on the modem lines of a serial port",
    .settings = kSerialSettings,
    .port = {.variable = "GDS_SERIAL", .device = "serial port"},
    .pins = SerialPins,
    .list = ListPorts,
    .make = MakeSerial,
};

}  // namespace gds
