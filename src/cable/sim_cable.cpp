// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/sim_cable.h"

#include "core/device.h"

namespace gds {

// ---------------------------------------------------------------- SimCable

SimCable::SimCable(Timebase& time, int chip_type, std::string cells_path, CableWarning warn,
                   std::string state_folder)
    : time_(time), file_(std::move(cells_path), std::move(warn), std::move(state_folder)) {
  if (const Device* device = DeviceOfType(static_cast<int16_t>(chip_type))) chip_.emplace(device->id_byte);
  if (!chip_) return;
  if (const std::optional<FuseImage> cells = file_.Load()) chip_->LoadCells(*cells);
  chip_->OnCellsChanged([this] { CellsChanged(); });
}

void SimCable::CellsChanged() {
  if (in_command_) {
    changed_in_command_ = true;
  } else {
    file_.Store(chip_->Cells());
  }
}

void SimCable::BeginCommand(int) {
  if (in_command_) return;
  in_command_ = true;
  changed_in_command_ = false;
  busy_ = false;
  if (!chip_) return;
  FuseImage cells{};
  switch (file_.Take(cells)) {
    case ChipFile::Turn::Taken:
      chip_->LoadCells(cells);  // what the last command, here or elsewhere, left
      break;
    case ChipFile::Turn::Busy:
      busy_ = true;
      break;
    case ChipFile::Turn::New:
    case ChipFile::Turn::Unused:
      break;
  }
}

void SimCable::EndCommand() {
  if (!in_command_) return;
  in_command_ = false;
  busy_ = false;
  file_.Give(changed_in_command_ && chip_ ? &chip_->Cells() : nullptr);
  changed_in_command_ = false;
}

LineSample SimCable::Read() {
  if (!Plugged()) return kFloatingSample;
  LineSample sample;
  sample.sense_in = high_.Has(Line::SenseOut);
  uint8_t reply = chip_ ? chip_->Reply() : 1;  // no chip: the line is pulled up
  if (reply_flipping_) {
    flip_level_ ^= 1;
    reply = flip_level_;
  }
  sample.reply = reply != 0;
  return sample;
}

void SimCable::Set(LineSet lines, bool high) {
  high_ = high_.With(lines & kDrivenLines, high);
  if (chip_ && Plugged()) chip_->Drive(high_, time_.NowUs());
}

std::string SimCable::Describe() const {
  if (!chip_) return "Cable: simulated, no chip";
  const Device* device = DeviceOfIdByte(chip_->IdByte());
  return std::string("Cable: simulated ") + (device != nullptr ? device->name : "chip");
}

}  // namespace gds
