// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated chip's file (GDS_SIM_FILE): the chip's memory between runs
// and between editors. Several editors naming one file behave like several
// programs taking turns at one chip on one cable: each device command takes
// the file for its length (an flock that is never waited for), reads it
// again at its start and writes it back at its end, so the next command,
// in this editor or another, sees what the last one programmed.
//
// The file is the chip's memory and nothing else: a file that exists but is
// not a cells file (text, a folder, a FIFO, a device, one that cannot be
// read) is never written to; the chip then keeps its cells in memory for
// this run, and one line says so and why. So it does after a write that
// failed (a full disk): the file no longer holds what the chip does.
//
// The format: a first line "gds-sim-chip 2", a line naming the chip
// ("chip ispGDS18"), then 16 lines of 24 characters '0' or '1', row 0
// first, cell 0 leftmost. A file of the first version ("gds-sim-chip 1",
// the cells without the chip's line) is an ispGDS22; it is written back in
// the new form. A chip that fails its verify has a line "stuck ROW CELL
// VALUE" after its cells for each cell that keeps its value whatever is
// programmed (a bench's planted faults, gdsprog gang).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cable/sim_chip.h"
#include "cable/warning.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "os/status.h"

namespace gds {

class ChipFile {
 public:
  ChipFile(std::string path, CableWarning warn, std::string state_folder = {});
  ~ChipFile();  // gives back a turn still held
  ChipFile(const ChipFile&) = delete;
  ChipFile& operator=(const ChipFile&) = delete;

  // What a cells file holds: the chip's cells and its size.
  struct Chip {
    FuseImage cells{};
    int16_t chip_type = kDefaultDeviceType;
    std::vector<StuckCell> stuck;
  };

  // At start, without a turn: what the file holds, or nothing for a
  // missing file (a new, erased chip) and for one that is no cells file
  // (said once; the file is then left alone for the whole run).
  std::optional<Chip> Load();

  enum class Turn : uint8_t {
    Taken,   // the file is ours until Give; `cells` holds what it holds
    New,     // there is no file yet (a new chip): Give makes it if the
             // command changed the chip
    Busy,    // another program has it: said in one line; the command must
             // see no cable
    Unused,  // no file to keep (none named, or given up): go on in memory
  };
  // Takes the file for one device command.
  Turn Take(Chip& chip);
  // Ends the turn; `changed`, when given, is written first.
  void Give(const Chip* changed);
  // Writes `chip` outside a device command, in a turn of its own.
  void Store(const Chip& chip);

 private:
  void GiveUp(const std::string& why);
  void MakeFile(const Chip& chip);

  std::string path_;
  CableWarning warn_;
  std::string state_folder_;
  bool usable_ = true;
  int turn_fd_ = -1;  // open and locked during a turn
  bool new_turn_ = false;  // a turn without a file yet
};

// Reading and writing a cells file directly, for tools and tests.
// Busy: another program holds the file for a device command (or writes it
// in place); the read does not wait for it.
enum class CellsFileResult : uint8_t { Loaded, Missing, Bad, Busy };
struct CellsFileRead {
  CellsFileResult result = CellsFileResult::Missing;
  int16_t chip_type = 0;  // for Loaded: the chip's size (22 for a file of the first version)
  std::vector<StuckCell> stuck;  // for Loaded: its stuck cells
  std::string error;  // for Bad and Busy: one line saying why
  // A missing file is no failure: the chip is new, and erased.
  bool ok() const { return result != CellsFileResult::Bad; }
};
// Never blocks: a FIFO or a device is Bad.
CellsFileRead ReadCellsFile(const std::string& path, FuseImage& image);
// Writes the file atomically, so a reader never sees half a file, for a
// chip of `chip_type` (a size of the device table). `held_lock`: a
// descriptor of the file on which the caller holds the turn's lock, so that
// a write in place (a hard-linked file) takes no second one.
Status WriteCellsFile(const std::string& path, const FuseImage& image, int16_t chip_type = kDefaultDeviceType,
                      int held_lock = -1, const std::string& state_folder = {});
// The same for a chip with stuck cells.
Status WriteCellsFile(const std::string& path, const ChipFile::Chip& chip, int held_lock = -1,
                      const std::string& state_folder = {});

}  // namespace gds
