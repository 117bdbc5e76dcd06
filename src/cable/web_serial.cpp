// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/web_serial.h"

#include <emscripten.h>

#include <string>
#include <utility>

#include "cable/cables.h"
#include "cable/modem_cable.h"

// clang-format off
// Returns 0 no port chosen, 1 done (with the inputs in *inputs for a get),
// 2 failed (the page's reason is in the console).
EM_JS(int, gds_web_serial, (int op, int dtr, int rts, int brk, int* inputs), {
  return Module.gdsPage.serial(op, dtr !== 0, rts !== 0, brk !== 0, HEAP32.subarray(inputs >> 2, (inputs >> 2) + 1));
});
// clang-format on

namespace gds {
namespace {

enum SerialOp : int { kSet = 1, kGet = 2 };
enum SerialAnswer : int { kNoPort = 0, kDone = 1, kFailed = 2 };
// Bits of a get's answer (page.js packs getSignals() so).
constexpr int kCts = 1, kDsr = 2, kDcd = 4, kRi = 8;

class WebSerialLines : public ModemLines {
 public:
  // Without a port the page keeps the levels, and sets them when the user
  // opens one.
  Status Set(const ModemOutputs& outputs) override {
    int unused = 0;
    const int answer = gds_web_serial(kSet, outputs.dtr, outputs.rts, outputs.brk, &unused);
    return answer == kFailed ? Stopped() : Status{};
  }

  Result<std::optional<ModemInputs>> Get() override {
    int bits = 0;
    const int answer = gds_web_serial(kGet, 0, 0, 0, &bits);
    if (answer == kFailed) return Stopped();
    if (answer != kDone) return std::optional<ModemInputs>{};
    return std::optional<ModemInputs>{
        ModemInputs{(bits & kCts) != 0, (bits & kDsr) != 0, (bits & kDcd) != 0, (bits & kRi) != 0}};
  }

  std::string Name() const override { return "Web Serial adapter"; }
  // The page keeps the port the user chooses on it, and one can be chosen
  // at any time: the lines count as opened from the start.
  bool Opened() const override { return true; }

 private:
  static Status Stopped() {
    return Status::Failed("The serial adapter stopped answering: choose it again on the page");
  }
};

// The cable owns the lines it speaks through.
class WebSerialCable : public Cable {
 public:
  WebSerialCable(CableWarning warn, const PinMap& pins) : cable_(lines_, std::move(warn), pins) {}
  void Set(LineSet lines, bool high) override { cable_.Set(lines, high); }
  LineSample Read() override { return cable_.Read(); }
  bool Opened() const override { return cable_.Opened(); }
  std::string Describe() const override { return cable_.Describe(); }

 private:
  WebSerialLines lines_;
  ModemCable cable_;
};

}  // namespace

std::unique_ptr<Cable> MakeWebSerialCable(CableWarning warn, const PinMap& pins) {
  return std::make_unique<WebSerialCable>(std::move(warn), pins);
}

namespace {

std::unique_ptr<Cable> MakeWebSerial(const CableChoice& choice, Timebase&, const CableWarning& warn,
                                     const CableSeams&) {
  return MakeWebSerialCable(warn, PinsOf(choice));
}

}  // namespace

constinit const CableType kWebSerialCable = {
    .kind = CableKind::WebSerial,
    .name = "serial",
    .summary = "a cable on the modem lines of a serial adapter, through the page's Web Serial",
    .pins = SerialPins,
    .make = MakeWebSerial,
    .page_label = "Serial adapter",
};

}  // namespace gds
