// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/chip_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <algorithm>
#include <string_view>

#include "os/files.h"

namespace gds {

namespace {

constexpr std::string_view kCellsFileHeader = "gds-sim-chip 2";
constexpr std::string_view kFirstVersionHeader = "gds-sim-chip 1";
constexpr std::string_view kChipLinePrefix = "chip ";
constexpr std::string_view kStuckPrefix = "stuck ";
// A chip with more stuck cells than this is not worth simulating.
constexpr size_t kMostStuckCells = 32;
// The longest file: the header, the longest chip line, the cells, the
// stuck cells ("stuck 15 23 1").
constexpr size_t kCellsFileSize = kCellsFileHeader.size() + 1 + kChipLinePrefix.size() + 16 + 1 +
                                  kFuseRows * (kFuseCells + 1) + kMostStuckCells * (kStuckPrefix.size() + 8);
// Re-opening after the file was replaced between our open and our lock
// (another editor's turn ending) is tried this often.
constexpr int kTakeAttempts = 8;
constexpr const char* kInMemory = "; the simulated chip keeps its cells in memory for this run and leaves the file as it is";

std::string CellsText(const FuseImage& image, int16_t chip_type, const std::vector<StuckCell>& stuck = {}) {
  const Device* device = DeviceOfType(chip_type);
  std::string text = std::string(kCellsFileHeader) + "\n" + std::string(kChipLinePrefix) +
                     (device != nullptr ? device->name : DeviceOfType(kDefaultDeviceType)->name) + "\n";
  for (const FuseRow& row : image) {
    for (uint8_t cell : row) text += cell != 0 ? '1' : '0';
    text += '\n';
  }
  for (const StuckCell& cell : stuck) {
    text += std::string(kStuckPrefix) + std::to_string(cell.row) + " " + std::to_string(cell.cell) + " " +
            std::to_string(cell.value) + "\n";
  }
  return text;
}

// "stuck ROW CELL VALUE", a cell of the image and 0 or 1.
std::optional<StuckCell> ParseStuck(std::string_view line) {
  if (!line.starts_with(kStuckPrefix)) return std::nullopt;
  int numbers[3] = {-1, -1, -1};
  size_t at = kStuckPrefix.size();
  for (int& number : numbers) {
    if (at > line.size()) return std::nullopt;
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view digits = line.substr(at, end - at);
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    number = std::stoi(std::string(digits));
    at = end + 1;
  }
  if (at <= line.size() || numbers[0] >= kFuseRows || numbers[1] >= kFuseCells || numbers[2] > 1) return std::nullopt;
  return StuckCell{numbers[0], numbers[1], static_cast<uint8_t>(numbers[2])};
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Nothing when `text` is a whole cells file (then in `image` and
// `chip_type`), else why not.
std::optional<std::string> ParseCells(std::string_view text, FuseImage& image, int16_t& chip_type,
                                      std::vector<StuckCell>* stuck_cells = nullptr) {
  FuseImage parsed{};
  std::vector<StuckCell> stuck;
  int16_t type = kDefaultDeviceType;
  size_t at = 0;
  const auto next_line = [&](std::string_view& line) {
    if (at >= text.size()) return false;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;  // every line ends with its newline
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(line) || (line != kCellsFileHeader && line != kFirstVersionHeader)) {
    return "not a simulated chip's cells file";
  }
  int first_row_line = 2;
  if (line == kCellsFileHeader) {
    const Device* device = nullptr;
    if (next_line(line) && line.starts_with(kChipLinePrefix)) {
      const std::string_view name = line.substr(kChipLinePrefix.size());
      for (const Device& known : Devices()) {
        if (name == known.name) device = &known;
      }
    }
    if (device == nullptr) return "line 2 does not name the chip (\"chip " + DeviceNames(" or ") + "\")";
    type = device->device_type;
    first_row_line = 3;
  }
  for (int r = 0; r < kFuseRows; ++r) {
    if (!next_line(line) || line.size() != kFuseCells || line.find_first_not_of("01") != std::string_view::npos) {
      return "line " + std::to_string(r + first_row_line) + " is not 24 cells of 0 or 1";
    }
    for (int c = 0; c < kFuseCells; ++c) parsed[r][c] = line[c] == '1' ? 1 : 0;
  }
  while (at < text.size() && stuck.size() < kMostStuckCells) {
    const size_t line_start = at;
    const std::optional<StuckCell> cell = next_line(line) ? ParseStuck(line) : std::nullopt;
    if (!cell) {
      at = line_start;
      break;
    }
    stuck.push_back(*cell);
  }
  // Anything else after the cells is someone else's: such a file is not
  // ours to rewrite.
  if (at != text.size()) return "more than a simulated chip's cells file holds";
  image = parsed;
  chip_type = type;
  if (stuck_cells != nullptr) *stuck_cells = std::move(stuck);
  return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

ChipFile::ChipFile(std::string path, CableWarning warn, std::string state_folder)
    : path_(std::move(path)), warn_(std::move(warn)), state_folder_(std::move(state_folder)) {
  usable_ = !path_.empty();
}

ChipFile::~ChipFile() { Give(nullptr); }

void ChipFile::GiveUp(const std::string& why) {
  usable_ = false;
  if (warn_) warn_(why + kInMemory);
}

std::optional<ChipFile::Chip> ChipFile::Load() {
  if (!usable_) return std::nullopt;
  Chip chip;
  const CellsFileRead read = ReadCellsFile(path_, chip.cells);
  switch (read.result) {
    case CellsFileResult::Loaded:
      chip.chip_type = read.chip_type;
      chip.stuck = read.stuck;
      return chip;
    case CellsFileResult::Missing:
      return std::nullopt;  // a new chip: erased
    case CellsFileResult::Busy:
      return std::nullopt;  // read at the turn of the first device command
    case CellsFileResult::Bad:
      GiveUp(read.error);
      return std::nullopt;
  }
  return std::nullopt;
}

ChipFile::Turn ChipFile::Take(Chip& chip) {
  Give(nullptr);  // turns never nest
  if (!usable_) return Turn::Unused;
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // Non-blocking, so that a FIFO put there meanwhile cannot hang us.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) {
        new_turn_ = true;
        return Turn::New;
      }
      GiveUp(path_ + ": " + std::strerror(error));
      return Turn::Unused;
    }
    struct stat opened{};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(fd);
      GiveUp(path_ + ": " + NotARegularFile(path_).value_or("is not a regular file"));
      return Turn::Unused;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) {
        if (warn_) warn_(path_ + ": the simulated chip is in use by another program; try again when it is done");
        return Turn::Busy;
      }
      GiveUp(path_ + ": cannot be locked: " + std::strerror(error));
      return Turn::Unused;
    }
    // A turn ends by renaming the new cells over the file and only then
    // giving up the lock on the old one: a lock on a file that is no longer
    // the chip's is worth nothing. Open the new one.
    struct stat now{};
    if (stat(path_.c_str(), &now) != 0 || !SameFile(now, opened)) {
      close(fd);
      continue;
    }
    std::array<uint8_t, kCellsFileSize + 1> bytes{};
    size_t got = 0;
    if (ReadFilePrefix(fd, bytes, got) != ReadResult::Read) {
      const int error = errno;
      close(fd);
      GiveUp(path_ + ": " + std::strerror(error));
      return Turn::Unused;
    }
    if (const std::optional<std::string> bad =
            ParseCells(std::string_view(reinterpret_cast<const char*>(bytes.data()), got), chip.cells,
                       chip.chip_type, &chip.stuck)) {
      close(fd);
      GiveUp(path_ + ": " + *bad);
      return Turn::Unused;
    }
    turn_fd_ = fd;
    return Turn::Taken;
  }
  if (warn_) warn_(path_ + ": keeps being replaced by another program; try again");
  return Turn::Busy;
}

void ChipFile::Give(const Chip* changed) {
  const bool was_new = new_turn_;
  new_turn_ = false;
  if (turn_fd_ < 0) {
    if (was_new && changed != nullptr && usable_) MakeFile(*changed);
    return;
  }
  if (changed != nullptr) {
    // Only over the file of this turn: one that a program ignoring the
    // lock put there meanwhile is not ours to replace.
    struct stat locked{}, now{};
    if (fstat(turn_fd_, &locked) != 0 || stat(path_.c_str(), &now) != 0 || !SameFile(locked, now)) {
      GiveUp(path_ + ": was replaced by another program during a device command");
    } else if (const Status written = WriteCellsFile(path_, *changed, turn_fd_, state_folder_);
               !written.ok()) {
      // The file no longer holds the chip: reading it at the next command
      // would take the chip back to what it was.
      GiveUp(written.error());
    }
  }
  close(turn_fd_);  // gives the lock back, after the new cells are in place
  turn_fd_ = -1;
}

// A new chip's file is made when its cells first change, and only where
// there is none: of two editors making it at the same moment, one makes it
// and the other then writes over it in a turn of its own, as the later of
// two programs programming one chip.
void ChipFile::MakeFile(const Chip& chip) {
  const FileWrite made = WriteNewFile(path_, BytesOf(CellsText(chip.cells, chip.chip_type, chip.stuck)), {}, NewFileLinks::Follow);
  if (made.ok()) return;
  if (made.error != EEXIST) {
    GiveUp(path_ + ": cannot be created: " + made.reason);
    return;
  }
  Chip there;
  if (Take(there) == Turn::Taken) {
    Give(&chip);
  } else {
    new_turn_ = false;  // gone again at once: nothing more to do here
  }
}

void ChipFile::Store(const Chip& chip) {
  Chip ignored;
  const Turn turn = Take(ignored);
  if (turn == Turn::Taken || turn == Turn::New) Give(&chip);
}

CellsFileRead ReadCellsFile(const std::string& path, FuseImage& image) {
  std::array<uint8_t, kCellsFileSize + 1> bytes{};
  size_t got = 0;
  std::string reason;
  switch (ReadFilePrefix(path, bytes, got, &reason, ReadTurn{.lock_wait_ms = 0})) {
    case ReadResult::Read:
      break;
    case ReadResult::InUse:
      return {CellsFileResult::Busy, 0, {}, path + ": " + reason};
    case ReadResult::NotFound:
      // No file at all is a new chip; a folder, FIFO or device is not one.
      if (const std::optional<std::string> what = NotARegularFile(path)) {
        return {CellsFileResult::Bad, 0, {}, path + ": " + *what};
      }
      return {CellsFileResult::Missing, 0, {}, {}};
    case ReadResult::CannotOpen:
    case ReadResult::ReadFailed:
      return {CellsFileResult::Bad, 0, {}, path + ": " + reason};
  }
  int16_t chip_type = 0;
  std::vector<StuckCell> stuck;
  if (const std::optional<std::string> bad =
          ParseCells(std::string_view(reinterpret_cast<const char*>(bytes.data()), got), image, chip_type, &stuck)) {
    return {CellsFileResult::Bad, 0, {}, path + ": " + *bad};
  }
  return {CellsFileResult::Loaded, chip_type, std::move(stuck), {}};
}

Status WriteCellsFile(const std::string& path, const FuseImage& image, int16_t chip_type, int held_lock,
                      const std::string& state_folder) {
  return WriteCellsFile(path, ChipFile::Chip{image, chip_type, {}}, held_lock, state_folder);
}

Status WriteCellsFile(const std::string& path, const ChipFile::Chip& chip, int held_lock,
                      const std::string& state_folder) {
  const std::string text = CellsText(chip.cells, chip.chip_type, chip.stuck);
  WriteCalls calls;
  calls.in_place.held_lock = held_lock;
  calls.in_place.state_folder = state_folder;
  const FileWrite written = WriteFileAtomically(path, BytesOf(text), calls);
  if (written.ok()) return Status{};
  return Status::Failed(path + ": " + written.reason);
}

}  // namespace gds
