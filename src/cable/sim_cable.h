// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated ISP cable with a simulated chip behind it (sim_chip.h), so
// that every device command works on a machine without a parallel port.
// It is at one place, and always opened.
//
// With a cells file (chip_file.h) the chip keeps its cells between runs and
// between editors, as a real one does: read when the cable is made and again
// at the start of every device command, which holds the file for its length
// and writes it back at its end (changes made outside a command are written
// at once). While another program holds the file, a command finds no cable.
// The file also records the chip's size.
//
// The chip's size: the one the cable is made with. A cable that takes its
// size from the commands (TakeSizeFromCommands: the user named none) gives
// an erased chip, new or not, the size of the first command that names one,
// as an operator puts the chip the command is for in the socket; a chip
// with cells programmed keeps the size its file records.
//
// Wire time: the chip sees every line change at its time on the wire. A
// fast cable (KeepWireTime) keeps that time on a clock of its own, advanced
// by the waits, instead of sleeping through them: every command, result and
// trace is the same, only sooner.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "cable/cable_type.h"
#include "cable/chip_file.h"
#include "cable/sim_chip.h"
#include "cable/warning.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

// The simulated cable's row: GDS_CABLE=sim, with GDS_SIM_CHIP, GDS_SIM_FILE
// and GDS_SIM_FAST.
extern const CableType kSimCable;

class SimCable : public Cable {
 public:
  // chip_type 22, 18 or 14; 0 leaves the cable without a chip. With a
  // cells_path the chip's cells live in that file; `warn` gets one line
  // when it cannot be used, read or written, and when it is busy.
  // `state_folder` takes the file's backup when it is written in place
  // and its own folder takes no new file (os/files.h).
  SimCable(Timebase& time, int chip_type, std::string cells_path = {}, CableWarning warn = {},
           std::string state_folder = {});
  ~SimCable() override { EndCommand(); }  // a command's changes are kept
  SimCable(const SimCable&) = delete;  // the chip calls back into its cable
  SimCable& operator=(const SimCable&) = delete;

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  bool Opened() const override { return true; }
  std::string Describe() const override;
  void BeginCommand(int chip_size) override;
  void EndCommand() override;
  bool Wait(Timebase& time, uint32_t ms) override;

  // An erased chip takes the size of the first command that names one.
  void TakeSizeFromCommands();
  // Waits advance the chip's own clock instead of sleeping.
  void KeepWireTime() { fast_ = true; }

  SimChip* Chip() { return chip_ ? &*chip_ : nullptr; }

  // Faults for tests.
  // From this time on the cable is out: SenseIn no longer follows SenseOut
  // and the chip sees nothing; the inputs float high.
  void UnplugAt(uint64_t time_us) { unplug_at_us_ = time_us; }
  // The reply reads the opposite of the previous read, every time.
  void SetReplyFlipping(bool on) { reply_flipping_ = on; }

 private:
  bool Plugged() { return !busy_ && WireNowUs() < unplug_at_us_; }
  uint64_t WireNowUs() { return fast_ ? wire_us_ : time_.NowUs(); }
  void CellsChanged();
  // The chip in the socket becomes one of `chip_type`, with its cells.
  void BecomeSize(int chip_type);
  // What the file takes: the chip's cells and size.
  ChipFile::Chip FileChip() const;

  Timebase& time_;
  std::optional<SimChip> chip_;
  ChipFile file_;
  bool in_command_ = false;
  bool busy_ = false;            // another program has the chip's file: no cable
  bool changed_in_command_ = false;
  LineSet high_;  // the driven lines that are high
  bool size_from_commands_ = false;
  bool fast_ = false;
  uint64_t wire_us_ = 0;  // the fast cable's clock
  uint64_t unplug_at_us_ = std::numeric_limits<uint64_t>::max();
  bool reply_flipping_ = false;
  uint8_t flip_level_ = 0;
};

}  // namespace gds
