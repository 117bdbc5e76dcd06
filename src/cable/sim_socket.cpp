// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/sim_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "cable/chip_file.h"
#include "core/device.h"
#include "isp/chip.h"
#include "os/files.h"

namespace gds {

namespace {

// Plays a chip socket whose state is files in one folder, moving each chip's cells file from in/
// to the socket to out/ by rename. Opening locks the folder and picks up a chip left there. After
// that, things change only in BeginCommand: it lets Operate take out or put in a chip, then passes
// the command to whichever cable is current, the chip's or the empty one. EndCommand judges from
// the chip's event count whether the command did work, and that verdict drives the next Operate.
// Calls to the two must therefore come in pairs.
constexpr const char* kNameFile = "/.socket-name";  // the name of the chip in hand, for out/
constexpr const char* kFreshPrefix = "chip-";

bool IsFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status MakeFolder(const std::string& path) {
  // An existing folder is success, and because IsFolder uses stat, so is a link to one.
  if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path))) return Status{};
  return Status::Failed(path + ": " + (errno == EEXIST ? std::string("is not a folder") : std::strerror(errno)));
}

// The regular files of `folder` that do not start with a dot, in name order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st{};
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Gives an empty name when the file can't be read or holds a slash or a NUL, since the result
// becomes the last part of a path in out/. Only the first 256 bytes count.
std::string ReadName(const std::string& path) {
  std::array<uint8_t, 256> bytes{};
  size_t got = 0;
  if (ReadFilePrefix(path, bytes, got) != ReadResult::Read) return {};
  std::string name(reinterpret_cast<const char*>(bytes.data()), got);
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return {};
  return name;
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The number of a fresh chip's name ("chip-0012": 12), or -1.
int FreshNumber(const std::string& name) {
  if (name.rfind(kFreshPrefix, 0) != 0) return -1;
  const std::string digits = name.substr(std::strlen(kFreshPrefix));
  // Six digits at most keep std::stoi within int. A name with a suffix, such as "chip-0012.1", is
  // not a fresh number and gives -1.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

}  // namespace

Result<std::unique_ptr<SimSocket>> SimSocket::Open(const SimSocketOptions& options, Timebase& time,
                                                   CableWarning warn) {
  if (options.folder.empty()) return Result<std::unique_ptr<SimSocket>>::Failed("sim: a socket needs a folder");
  // The folder itself comes first, as mkdir makes one level only.
  for (const std::string& folder : {options.folder, options.folder + "/in", options.folder + "/out"}) {
    if (Status made = MakeFolder(folder); !made.ok()) return made;
  }
  char resolved[PATH_MAX];
  if (realpath(options.folder.c_str(), resolved) == nullptr) {
    return Status::Failed(options.folder + ": " + std::strerror(errno));
  }
  // The lock lives as long as this descriptor, so it is kept open in the socket object; O_CLOEXEC
  // keeps a program started from here from holding the lock on.
  const int fd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Failed(std::string(resolved) + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno.
    const int error = errno;
    close(fd);
    return Status::Failed(std::string(resolved) + ": " +
                          (error == EWOULDBLOCK ? std::string("the socket is in use by another station")
                                                : std::strerror(error)));
  }
  SimSocketOptions opened = options;
  opened.folder = resolved;
  return std::unique_ptr<SimSocket>(new SimSocket(opened, time, std::move(warn), fd));
}

SimSocket::SimSocket(const SimSocketOptions& options, Timebase& time, CableWarning warn, int lock_fd)
    : options_(options), folder_(options.folder), time_(time), warn_(std::move(warn)), lock_fd_(lock_fd) {
  empty_ = std::make_unique<SimCable>(time_, 0);
  if (options_.fast) empty_->KeepWireTime();
  // A chip left in the socket by the last run is still in hand.
  FuseImage cells{};
  const CellsFileRead there = ReadCellsFile(SocketPath(), cells);
  if (there.result == CellsFileResult::Loaded || there.result == CellsFileResult::Busy) {
    // A chip another program is writing is in hand all the same; its turn
    // reads it.
    const std::string name = ReadName(folder_ + kNameFile);
    Hold(there.result == CellsFileResult::Loaded ? there.chip_type : kDefaultDeviceType, name.empty() ? "chip" : name);
  } else if (there.result == CellsFileResult::Bad) {
    if (warn_) warn_(there.error + "; put aside in out/");
    // The damaged file's own name isn't looked up, so it lands in out/ as "socket". first_ stays
    // true, and the next chip still goes in without a delay.
    chip_name_ = "socket";
    TakeOut();
  }
}

SimSocket::~SimSocket() {
  EndCommand();
  // The chip's cable goes before the lock does, so no other station can open the folder while this
  // one still uses the cells file.
  chip_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::string SimSocket::Describe() const { return "Cable: simulated socket " + folder_; }

size_t SimSocket::ChipEvents() const {
  SimChip* chip = chip_ ? chip_->Chip() : nullptr;
  return chip != nullptr ? chip->Events().size() : 0;
}

void SimSocket::BeginCommand(int chip_size) {
  if (in_command_) return;
  in_command_ = true;
  command_start_us_ = time_.NowUs();
  // Must come before the count and before Current(): it may swap the chip, and both have to refer
  // to the one this command will meet.
  Operate(chip_size, command_start_us_);
  events_at_start_ = ChipEvents();
  Current().BeginCommand(chip_size);
}

void SimSocket::EndCommand() {
  if (!in_command_) return;
  in_command_ = false;
  Current().EndCommand();
  if (!chip_) {
    ++empty_looks_;
    return;
  }
  // With a take-out delay of 1000 ms, a first look at 0 ms sets seen_, a poll begun at 200 ms
  // starts the idle time, and the first command begun at 1200 ms or later finds the chip taken
  // out. Work in between clears idle_, and the next poll starts the count anew.
  if (ChipEvents() != events_at_start_) {
    // Rows read or written: the station is working on the chip.
    seen_ = true;
    idle_ = false;
  } else if (!seen_) {
    seen_ = true;  // the station's first look
  } else if (!idle_) {
    idle_ = true;
    idle_since_us_ = command_start_us_;
  }
}

void SimSocket::Operate(int chip_size, uint64_t now_us) {
  // Widened to 64 bits before multiplying: in 32 bits, delays above 4294967 ms would wrap.
  if (chip_ && idle_ && now_us >= idle_since_us_ + uint64_t{options_.take_out_ms} * 1000) {
    TakeOut();
    empty_since_us_ = now_us;
  }
  if (chip_) return;
  const bool waited = empty_since_us_ + uint64_t{options_.put_in_ms} * 1000 <= now_us &&
                      empty_looks_ >= kChipGoneAfterEmptyReads;
  // When PutIn fails neither condition is cleared, so the next command tries again.
  if (first_ || waited) PutIn(chip_size);
}

bool SimSocket::PutIn(int chip_size) {
  const std::string in = folder_ + "/in";
  for (const std::string& name : Names(in)) {
    FuseImage cells{};
    // A file may vanish between the listing and this read; that is reported as gone.
    const CellsFileRead planted = ReadCellsFile(in + "/" + name, cells);
    if (planted.result == CellsFileResult::Busy) continue;  // still being written: later
    if (planted.result != CellsFileResult::Loaded) {
      // Not a chip: the operator puts it aside rather than in the socket.
      if (warn_) warn_((planted.ok() ? in + "/" + name + ": gone" : planted.error) + "; put aside in out/");
      std::rename((in + "/" + name).c_str(), (folder_ + "/out/" + name).c_str());
      continue;
    }
    const std::string name_file = folder_ + kNameFile;
    // The name is written before the chip moves, so a run that stops between the two never leaves
    // a chip in the socket without its name.
    if (!WriteFileAtomically(name_file, BytesOf(name)).ok() ||
        std::rename((in + "/" + name).c_str(), SocketPath().c_str()) != 0) {
      if (warn_) warn_(in + "/" + name + ": cannot be put in the socket: " + std::strerror(errno));
      return false;
    }
    Hold(planted.chip_type, name);
    return true;
  }
  if (options_.fresh_chip_size == kNoFreshChips) return false;
  // A configured size wins, then the size of the command, then the default when both are 0.
  const int size = options_.fresh_chip_size > 0 ? options_.fresh_chip_size
                   : chip_size > 0              ? chip_size
                                                : kDefaultDeviceType;
  const Device* device = DeviceOfType(static_cast<int16_t>(size));
  if (device == nullptr) return false;
  // Looked up once, then counted on: with chip-0001 and chip-0012 in out/, the next is chip-0013.
  // The last chip's name counts too, in case it never reached out/.
  if (last_fresh_ < 0) {
    last_fresh_ = 0;
    for (const std::string& name : Names(folder_ + "/out")) last_fresh_ = std::max(last_fresh_, FreshNumber(name));
    last_fresh_ = std::max(last_fresh_, FreshNumber(chip_name_));
  }
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d", kFreshPrefix, ++last_fresh_);
  if (!WriteFileAtomically(folder_ + kNameFile, BytesOf(name)).ok()) return false;
  if (const Status made = WriteCellsFile(SocketPath(), SimChip(device->id_byte).Cells(), device->device_type);
      !made.ok()) {
    if (warn_) warn_(made.error());
    return false;
  }
  Hold(device->device_type, name);
  return true;
}

void SimSocket::Hold(int16_t chip_type, const std::string& name) {
  chip_ = std::make_unique<SimCable>(time_, chip_type, SocketPath(), warn_, options_.state_folder);
  if (options_.fast) chip_->KeepWireTime();
  chip_name_ = name;
  first_ = false;
  seen_ = false;
  idle_ = false;
}

void SimSocket::TakeOut() {
  chip_.reset();
  const std::string out = folder_ + "/out/";
  std::string target = out + chip_name_;
  // rename would replace a file of the same name, so a free one is sought: chip-0003, then
  // chip-0003.1, then chip-0003.2.
  for (int n = 1; access(target.c_str(), F_OK) == 0; ++n) target = out + chip_name_ + "." + std::to_string(n);
  // ENOENT is no failure here: the cells file was already removed from outside.
  if (std::rename(SocketPath().c_str(), target.c_str()) != 0 && errno != ENOENT && warn_) {
    warn_(SocketPath() + ": cannot be taken out to " + target + ": " + std::strerror(errno));
  }
  unlink((folder_ + kNameFile).c_str());
  empty_looks_ = 0;
}

}  // namespace gds
