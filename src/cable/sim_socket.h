// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's simulated socket (gdsprog gang, sim:DIR): the simulated cable
// with an operator who keeps it fed, all of its state in a folder so that
// it lasts across runs and can be looked at and planted from outside:
//   DIR/socket  the chip in hand, a simulated chip's cells file (its size,
//               its cells, any stuck cells: chip_file.h); none when empty
//   DIR/in/     chips to put in, taken in name order (names starting with
//               a dot are left alone); when it is empty the operator takes
//               a fresh erased chip
//   DIR/out/    the chips taken out, under their names from in/ (fresh
//               ones as chip-0001, chip-0002, ...)
// Every chip can be read back with `gdsprog --cable sim --sim-file FILE`.
//
// The operator acts as one at a real bench does, watching the station:
// the station looks for a chip with short commands that only read its ID
// (polls), and works on it with commands that read or write its rows. A
// chip is taken out once it has been polled for the take-out delay with no
// work between, counting from the first poll after the station's first
// look at it or after its last work (so a chip the station refuses at
// sight is taken out too). The next goes in once the socket has been empty
// for the put-in delay and the station has found it empty as many times as
// a station needs to take a chip as gone (kChipGoneAfterEmptyReads), so
// that a chip put in at once is never taken for the one before. The
// operator acts only at the start of a command, which is the only moment
// the station can tell.
//
// The folder is locked (flock on the folder itself) for as long as the
// socket exists: a second socket on it, in this process or another, is
// refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cable/sim_cable.h"
#include "cable/warning.h"
#include "isp/cable.h"
#include "os/status.h"
#include "os/timebase.h"

namespace gds {

struct SimSocketOptions {
  std::string folder;
  uint32_t take_out_ms = 1000;
  uint32_t put_in_ms = 1000;
  // The size of the fresh chips the operator takes when in/ is empty: 0
  // for the size of the command that finds the socket empty, kNoFreshChips
  // for none (only the planted chips go in).
  int fresh_chip_size = 0;
  bool fast = false;          // the chips' wire time on a clock of their own (SimCable::KeepWireTime)
  std::string state_folder;   // as SimCable's
};
constexpr int kNoFreshChips = -1;

class SimSocket : public Cable {
 public:
  // Makes the folder and its in/ and out/ where they are missing and locks
  // it; refused with one line when it cannot be made or is in use.
  static Result<std::unique_ptr<SimSocket>> Open(const SimSocketOptions& options, Timebase& time,
                                                 CableWarning warn);
  ~SimSocket() override;
  SimSocket(const SimSocket&) = delete;
  SimSocket& operator=(const SimSocket&) = delete;

  void Set(LineSet lines, bool high) override { Current().Set(lines, high); }
  LineSample Read() override { return Current().Read(); }
  bool Wait(Timebase& time, uint32_t ms) override { return Current().Wait(time, ms); }
  bool Opened() const override { return true; }
  std::string Describe() const override;
  void BeginCommand(int chip_size) override;
  void EndCommand() override;

  // The folder as opened, without links.
  const std::string& Folder() const { return folder_; }
  bool Holding() const { return chip_ != nullptr; }

 private:
  SimSocket(const SimSocketOptions& options, Timebase& time, CableWarning warn, int lock_fd);
  Cable& Current() { return chip_ ? static_cast<Cable&>(*chip_) : static_cast<Cable&>(*empty_); }
  void Operate(int chip_size, uint64_t now_us);
  bool PutIn(int chip_size);
  void TakeOut();
  void Hold(int16_t chip_type, const std::string& name);
  size_t ChipEvents() const;
  std::string SocketPath() const { return folder_ + "/socket"; }

  SimSocketOptions options_;
  std::string folder_;
  Timebase& time_;
  CableWarning warn_;
  int lock_fd_ = -1;
  std::unique_ptr<SimCable> empty_;  // the cable with no chip in the socket
  std::unique_ptr<SimCable> chip_;   // the chip in hand
  std::string chip_name_;
  bool seen_ = false;                // the station has had its first look at the chip
  bool idle_ = false;                // polled with no work since idle_since_us_
  uint64_t idle_since_us_ = 0;
  uint64_t empty_since_us_ = 0;
  int empty_looks_ = 0;       // commands since the socket emptied
  bool first_ = true;         // no chip has been in hand yet: the first goes in at once
  int last_fresh_ = -1;       // the number of the last fresh chip, once looked up
  uint64_t command_start_us_ = 0;
  size_t events_at_start_ = 0;
  bool in_command_ = false;
};

}  // namespace gds
