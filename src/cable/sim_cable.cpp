// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/sim_cable.h"

#include "cable/cables.h"

#include "core/device.h"

namespace gds {

namespace {

// Simulates a cable that ends in a SimChip whose cells live in a ChipFile. Set passes the line
// levels and the wire time to the chip, and Read returns the chip's reply. BeginCommand takes the
// file and loads its cells, changes during the command are only flagged, and EndCommand hands them
// back; outside a command a change is stored at once. When the chip's size changes a new SimChip
// replaces the old one, so its cells and its callback have to be set up again. The last part
// parses the environment settings and builds the cable from them.
void LoadChip(SimChip& chip, const ChipFile::Chip& stored) {
  for (const StuckCell& cell : stored.stuck) chip.StickCell(cell.row, cell.cell, cell.value);
  chip.LoadCells(stored.cells);
}

}  // namespace

// ---------------------------------------------------------------- SimCable

SimCable::SimCable(Timebase& time, int chip_type, std::string cells_path, CableWarning warn,
                   std::string state_folder)
    : time_(time), file_(std::move(cells_path), std::move(warn), std::move(state_folder)), wire_us_(time.NowUs()) {
  // A chip type without a device entry leaves chip_ empty, and the methods that use the chip test
  // for that.
  if (const Device* device = DeviceOfType(static_cast<int16_t>(chip_type))) chip_.emplace(device->id_byte);
  if (!chip_) return;
  if (const std::optional<ChipFile::Chip> stored = file_.Load()) LoadChip(*chip_, *stored);
  // Loading cells does not fire this callback, so what was just read from the file is not written
  // straight back.
  chip_->OnCellsChanged([this] { CellsChanged(); });
}

// Reads the file again because the constructor loaded the cells but ignored the recorded size.
void SimCable::TakeSizeFromCommands() {
  size_from_commands_ = true;
  if (!chip_) return;
  // The size the file records is the chip's, unless it is erased.
  if (const std::optional<ChipFile::Chip> stored = file_.Load(); stored && !chip_->Erased()) {
    BecomeSize(stored->chip_type);
  }
}

// Does nothing for an unknown type or for the size the chip already has. Otherwise cells and stuck
// cells carry over, while the new chip starts in its idle state with an empty event list.
void SimCable::BecomeSize(int chip_type) {
  const Device* device = DeviceOfType(static_cast<int16_t>(chip_type));
  if (!chip_ || device == nullptr || device->id_byte == chip_->IdByte()) return;
  // Copied before emplace, which destroys the old chip and its cells.
  const ChipFile::Chip was = FileChip();
  chip_.emplace(device->id_byte);
  LoadChip(*chip_, was);
  chip_->OnCellsChanged([this] { CellsChanged(); });
}

// Needs a chip: chip_ is dereferenced without a test, so callers check first.
ChipFile::Chip SimCable::FileChip() const {
  const Device* device = DeviceOfIdByte(chip_->IdByte());
  return {chip_->Cells(), device != nullptr ? device->device_type : kDefaultDeviceType, chip_->StuckCells()};
}

void SimCable::CellsChanged() {
  if (in_command_) {
    changed_in_command_ = true;
  } else {
    file_.Store(FileChip());
  }
}

bool SimCable::Wait(Timebase& time, uint32_t ms) {
  if (!fast_) return time.WaitMs(ms);
  // Widened before the multiplication: in 32 bits, waits of 4,294,968 ms or more would wrap. A 70
  // ms wait adds 70,000 us, which is what the chip then sees pass.
  wire_us_ += uint64_t{ms} * 1000;
  // No sleep, but an end asked for is heard all the same.
  return time.WaitMs(0);
}

// A second call before EndCommand is ignored, so the first call's size and file turn stand.
void SimCable::BeginCommand(int chip_size) {
  if (in_command_) return;
  in_command_ = true;
  changed_in_command_ = false;
  busy_ = false;
  if (!chip_) return;
  ChipFile::Chip stored;
  switch (file_.Take(stored)) {
    case ChipFile::Turn::Taken:
      LoadChip(*chip_, stored);  // what the last command, here or elsewhere, left
      // Must follow LoadChip, because Erased has to judge the cells just loaded and not those left
      // from before.
      if (size_from_commands_ && !chip_->Erased()) BecomeSize(stored.chip_type);
      break;
    case ChipFile::Turn::Busy:
      // Makes Plugged false until EndCommand, so the inputs float and the chip sees no line
      // changes.
      busy_ = true;
      break;
    case ChipFile::Turn::New:
    case ChipFile::Turn::Unused:
      break;
  }
  // Example: an erased 22 becomes an 18 on BeginCommand(18), but with a single stored cell at 0 it
  // stays a 22. A chip_size of 0 names no size.
  if (size_from_commands_ && chip_size != 0 && chip_->Erased()) BecomeSize(chip_size);
}

// Does nothing outside a command, so the destructor can call it unconditionally. A null pointer
// tells the file that no cells changed.
void SimCable::EndCommand() {
  if (!in_command_) return;
  in_command_ = false;
  busy_ = false;
  if (changed_in_command_ && chip_) {
    const ChipFile::Chip changed = FileChip();
    file_.Give(&changed);
  } else {
    file_.Give(nullptr);
  }
  changed_in_command_ = false;
}

LineSample SimCable::Read() {
  if (!Plugged()) return kFloatingSample;
  LineSample sample;
  sample.sense_in = high_.Has(Line::SenseOut);
  uint8_t reply = chip_ ? chip_->Reply() : 1;  // no chip: the line is pulled up
  // The flipped level replaces the chip's reply. It starts at 0, so the first such read gives 1,
  // the next 0.
  if (reply_flipping_) {
    flip_level_ ^= 1;
    reply = flip_level_;
  }
  sample.reply = reply != 0;
  return sample;
}

// high_ is updated even while the cable is unplugged or busy. The chip gets the full set of
// levels, not just the change, as it finds clock edges by comparing with the previous set.
void SimCable::Set(LineSet lines, bool high) {
  high_ = high_.With(lines & kDrivenLines, high);
  if (chip_ && Plugged()) chip_->Drive(high_, WireNowUs());
}

std::string SimCable::Describe() const {
  if (!chip_) return "Cable: simulated, no chip";
  const Device* device = DeviceOfIdByte(chip_->IdByte());
  return std::string("Cable: simulated ") + (device != nullptr ? device->name : "chip");
}

namespace {

std::string Got(std::string_view value) { return " (got \"" + std::string(value) + "\")"; }

Status ReadSimChip(std::string_view value, CableChoice& choice) {
  choice.sim_chip = 0;
  // Set for "none" as well, so MakeSim does not let the first command choose a size when the user
  // has named one or asked for no chip.
  choice.sim_chip_named = true;
  if (value == "none") return Status{};
  for (const Device& device : Devices()) {
    if (value == std::to_string(device.device_type)) {
      choice.sim_chip = device.device_type;
      return Status{};
    }
  }
  return Status::Failed("GDS_SIM_CHIP must be " + DeviceSizes(", ") + " or none" + Got(value));
}

Status ReadSimFile(std::string_view value, CableChoice& choice) {
  choice.sim_file = value;
  return Status{};
}

Status ReadSimFast(std::string_view value, CableChoice& choice) {
  if (value != "0" && value != "1") return Status::Failed("GDS_SIM_FAST must be 0 or 1" + Got(value));
  choice.sim_fast = value == "1";
  return Status{};
}

// The longest a socket's operator takes: an hour.
constexpr uint32_t kMostSocketDelayMs = 3'600'000;

Status ReadDelayMs(const char* variable, std::string_view value, uint32_t& ms) {
  // The order matters: the length and digit tests keep std::stoul away from out-of-range or
  // non-numeric text. "10000000" fails on length, "3600001" only on the last comparison.
  if (value.size() > 7 || value.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoul(std::string(value)) > kMostSocketDelayMs) {
    return Status::Failed(std::string(variable) + " must be a number of milliseconds, 0 to " +
                          std::to_string(kMostSocketDelayMs) + Got(value));
  }
  ms = static_cast<uint32_t>(std::stoul(std::string(value)));
  return Status{};
}

Status ReadTakeOut(std::string_view value, CableChoice& choice) {
  return ReadDelayMs("GDS_SIM_TAKE_OUT_MS", value, choice.socket_take_out_ms);
}

Status ReadPutIn(std::string_view value, CableChoice& choice) {
  return ReadDelayMs("GDS_SIM_PUT_IN_MS", value, choice.socket_put_in_ms);
}

constexpr CableSetting kSimSettings[] = {
    {.variable = "GDS_SIM_CHIP",
     .help = "the simulated chip: 22, 18, 14 or none; unset, an erased chip takes the size of the first command",
     .read = ReadSimChip},
    {.variable = "GDS_SIM_FILE", .help = "where the simulated chip keeps its cells between runs", .read = ReadSimFile},
    {.variable = "GDS_SIM_FAST",
     .help = "1: the simulated cable keeps wire time on a clock of its own, without sleeping",
     .read = ReadSimFast},
    {.variable = "GDS_SIM_TAKE_OUT_MS",
     .help = "gang's simulated sockets: ms before a chip the station is done with is taken out (default 1000)",
     .read = ReadTakeOut},
    {.variable = "GDS_SIM_PUT_IN_MS",
     .help = "gang's simulated sockets: ms before the next chip goes into an empty socket (default 1000)",
     .read = ReadPutIn},
};

std::unique_ptr<Cable> MakeSim(const CableChoice& choice, Timebase& time, const CableWarning& warn,
                               const CableSeams&) {
  auto cable = std::make_unique<SimCable>(time, choice.sim_chip, choice.sim_file, warn, choice.state_folder);
  // Called after construction, when the chip holds the file's cells, because it decides on the
  // size by whether the chip is erased.
  if (!choice.sim_chip_named) cable->TakeSizeFromCommands();
  if (choice.sim_fast) cable->KeepWireTime();
  return cable;
}

}  // namespace

constinit const CableType kSimCable = {
    .kind = CableKind::Sim,
    .name = "sim",
    .summary = "a simulated cable with a simulated chip",
    .settings = kSimSettings,
    .make = MakeSim,
    .page_label = "Simulated chip",
};

}  // namespace gds
