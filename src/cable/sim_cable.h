// A simulated ISP cable on the port at 0x378 with a simulated chip behind it
// (sim_chip.h), so that every device command works on a machine without a
// parallel port. The ports at 0x278 and 0x3BC answer as if nothing were
// there (0xFF).
//
// With a cells file the chip keeps its cells between runs, as a real one
// does: read when the cable is made, rewritten (through the atomic file
// writer) after every erase and every programmed row.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "cable/sim_chip.h"
#include "cable/warning.h"
#include "isp/port_io.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

class SimCable : public PortIo {
 public:
  static constexpr uint16_t kBase = 0x378;

  // chip_type 22, 18 or 14; 0 leaves the cable without a chip. With a
  // cells_path the chip's cells live in that file; `warn` gets one line
  // when it cannot be read or written.
  SimCable(Timebase& time, int chip_type, std::string cells_path = {}, CableWarning warn = {});
  SimCable(const SimCable&) = delete;  // the chip calls back into its cable
  SimCable& operator=(const SimCable&) = delete;

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  std::string Describe() const override;

  SimChip* Chip() { return chip_ ? &*chip_ : nullptr; }

  // Faults for tests.
  // From this time on the cable is out: SenseIn no longer follows SenseOut
  // and the chip sees nothing; the status lines float high.
  void UnplugAt(uint64_t time_us) { unplug_at_us_ = time_us; }
  // ReplyLine reads the opposite of the previous read, every time.
  void SetReplyFlipping(bool on) { reply_flipping_ = on; }

 private:
  bool Plugged() { return time_.NowUs() < unplug_at_us_; }
  void SaveCells();

  Timebase& time_;
  std::optional<SimChip> chip_;
  std::string cells_path_;
  CableWarning warn_;
  bool save_warned_ = false;
  uint8_t data_ = 0;
  uint64_t unplug_at_us_ = std::numeric_limits<uint64_t>::max();
  bool reply_flipping_ = false;
  uint8_t flip_level_ = 0;
};

// The cells file: a first line "gds-sim-chip 1", then 16 lines of 24
// characters '0' or '1', row 0 first, cell 0 leftmost.
enum class CellsFileResult : uint8_t { Loaded, Missing, Bad };
struct CellsFileRead {
  CellsFileResult result = CellsFileResult::Missing;
  std::string error;  // for Bad: one line saying why
};
CellsFileRead ReadCellsFile(const std::string& path, FuseImage& image);
// Writes the file atomically, so a reader never sees half a file.
Status WriteCellsFile(const std::string& path, const FuseImage& image);

}  // namespace gds
