// SPDX-License-Identifier: GPL-3.0-or-later
// The cable on the lines of a Linux GPIO chip (/dev/gpiochipN), by line
// offset through Debian's libgpiod (its 1.6 API), by a PinMap (by default
// the Raspberry Pi header: data=17, clock=27, mode=22, sense_out=23,
// sense_in=24, reply=25).
//
// The driven lines are requested as outputs at their idle levels (every
// line 0), the read ones as inputs; a line is set only when its level
// changes, and waits sleep on the time base as on the parallel port. A chip
// or line that cannot be had (missing, no permission, held by another
// program or a driver) gets one line naming it and the fix, and the backend
// acts as a port without the cable; so does one that fails later, and the
// command it failed in stops (Lost).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cable/cable_type.h"
#include "cable/pin_map.h"
#include "cable/warning.h"
#include "isp/cable.h"

namespace gds {

// A libgpiod call's outcome. The failures are told apart by the system's
// error number: a chip that is not allowed, missing or a line that is busy
// each get their own fix in the message.
struct GpioResult {
  int error = 0;  // the errno value; 0 when done
  bool ok() const { return error == 0; }
  static GpioResult Failed(int errno_value) { return GpioResult{errno_value}; }
};

// The libgpiod calls the backend makes, replaceable in tests. The driven
// lines are one request, so that the lines one set changes change
// together, in one ioctl.
class GpioChip {
 public:
  virtual ~GpioChip() = default;
  virtual GpioResult Open(const std::string& path, unsigned& line_count, std::string& label) = 0;
  // On EBUSY `busy` is the line that another consumer holds.
  virtual GpioResult RequestOutputs(const std::vector<unsigned>& offsets, const std::vector<int>& levels,
                                    unsigned& busy) = 0;
  virtual GpioResult RequestInputs(const std::vector<unsigned>& offsets, unsigned& busy) = 0;
  // Levels in the order of the request.
  virtual GpioResult SetOutputs(const std::vector<int>& levels) = 0;
  virtual GpioResult GetInputs(std::vector<int>& levels) = 0;
  // Releases every line and the chip.
  virtual void Close() = 0;
};

std::unique_ptr<GpioChip> MakeLibGpiodChip();

// The GPIO cable's row: GDS_CABLE=gpio, the chip in GDS_GPIOCHIP, its lines
// by offset; listed from /dev's gpiochip nodes. Not in the browser build.
extern const CableType kGpioCable;

class GpioPort : public Cable {
 public:
  GpioPort(std::unique_ptr<GpioChip> chip, std::string path, const PinMap& pins, CableWarning warn);
  ~GpioPort() override;
  GpioPort(const GpioPort&) = delete;
  GpioPort& operator=(const GpioPort&) = delete;

  void Set(LineSet lines, bool high) override;
  LineSample Read() override;
  bool Opened() const override { return opened_; }
  std::string Describe() const override { return "Cable: " + path_; }
  // Gone in the middle of a command: the chip operations stop.
  bool Lost() const override { return lost_; }
  void BeginCommand(int) override { lost_ = false; }

  bool Held() const { return held_; }

 private:
  bool Open();
  bool Request(bool outputs);
  void Fail(const std::string& why);
  std::string LineOf(unsigned offset) const;

  std::unique_ptr<GpioChip> chip_;
  std::string path_;
  PinMap pins_;
  CableWarning warn_;
  bool held_ = false;
  bool opened_ = false;  // held when it was made
  bool lost_ = false;
  LineSet high_;                   // the driven lines high, as last set
  std::vector<int> output_lines_;  // the Line of each requested output, in order
  std::vector<int> input_lines_;
  std::vector<int> levels_;        // of the outputs, as set
  std::vector<int> samples_;
};

}  // namespace gds
