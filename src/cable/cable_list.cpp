// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/cable_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "cable/device_access.h"
#include "cable/tty_modem_lines.h"

namespace gds {

namespace {

namespace fs = std::filesystem;

// Device nodes of `folder` named `prefix` and a number, sorted by the number.
std::vector<std::string> NumberedNodes(const std::string& folder, const std::string& prefix) {
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    if (digits.size() > 6) continue;
    nodes.emplace_back(std::stol(digits), entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : nodes) paths.push_back(std::move(path));
  return paths;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

void ListFtdi(const CableSeams& seams, std::vector<SeenCable>& seen) {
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

void ListSerial(const DeviceFolders& folders, std::vector<SeenCable>& seen) {
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& path : NumberedNodes(folders.dev, prefix)) {
      const std::string name = fs::path(path).filename().string();
      std::error_code unreadable;
      const fs::path link = fs::read_symlink(folders.sys + "/class/tty/" + name + "/device/driver", unreadable);
      const std::string driver = link.filename().string();
      std::string details = driver.empty() ? "serial port" : "serial port, driver " + driver;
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

void ListGpio(const CableSeams& seams, const DeviceFolders& folders, std::vector<SeenCable>& seen) {
  for (const std::string& path : NumberedNodes(folders.dev, "gpiochip")) {
    std::unique_ptr<GpioChip> chip = seams.gpio ? seams.gpio() : MakeLibGpiodChip();
    unsigned lines = 0;
    std::string label;
    const GpioResult opened = chip->Open(path, lines, label);
    chip->Close();
    seen.push_back({CableKind::Gpio, path,
                    !opened.ok() ? "cannot be opened (" + ErrorText(opened.error) + ")"
                               : (label.empty() ? "" : label + ", ") + std::to_string(lines) + " lines"});
  }
}

}  // namespace

std::vector<SeenCable> ListCables(const CableSeams& seams, const DeviceFolders& folders) {
  std::vector<SeenCable> seen;
  for (const std::string& path : NumberedNodes(folders.dev, "parport")) {
    seen.push_back({CableKind::Ppdev, path, "parallel port"});
  }
  ListFtdi(seams, seen);
  ListSerial(folders, seen);
  ListGpio(seams, folders, seen);
  return seen;
}

}  // namespace gds
