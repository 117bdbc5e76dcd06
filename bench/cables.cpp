// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_cables [ftdi|serial|gpio ...]  (default: all three)
//
// A whole Read and a whole Program (with its Verify) in real time through
// each cable without a parallel port, on its seam, with a fake device
// behind it that takes as long as a real one: a full-speed USB adapter
// answers every transfer after 1 ms (the FTDI adapter besides clocks its
// bytes at 100 kHz; a USB-serial adapter's every modem-line call is such a
// transfer), and a board's GPIO line costs a few microseconds (also shown
// at 1 ms a call, as if it were behind USB). A simulated chip sits on the
// far end, so the Program is verified for real. Prints each run's wall time
// against the nominal wire time of its waits. Exits 1 when the FTDI backend
// takes more than 1.1 times nominal or a chip did not verify.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "os/precise_wait.h"
#include "support/chip_scripts.h"
#include "support/fake_cables.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

struct Device {
  const char* backend;  // GDS_CABLE's name
  const char* what;     // in the table
  uint64_t latency_us;
  const char* goal;
  double goal_ratio;  // 0: none
};

constexpr Device kDevices[] = {
    {"ftdi", "FTDI bit-bang, a transfer answered after 1 ms", 1000, "≤ 1.1×", 1.1},
    {"serial", "serial modem lines, each call answered after 1 ms", 1000, "—", 0},
    {"gpio", "GPIO, each call answered after 1 ms", 1000, "—", 0},
    {"gpio", "GPIO, each call 5 µs, as on a board", 5, "—", 0},
};

struct Rig {
  explicit Rig(const Device& device) : far_end(PinsOf(device).defaults) {
    const test::PassTime pass = [this](uint64_t until_us) { far_end_waits.SleepUntilUs(until_us); };
    const std::string backend = device.backend;
    if (backend == "ftdi") {
      test::FtdiScript script;
      script.latency_us = device.latency_us;
      port = std::make_unique<FtdiPort>(std::make_unique<test::FakeFtdiBus>(script, ftdi, far_end, time, pass),
                                        FtdiSelector{}, far_end.Map(), time, CableWarning{});
    } else if (backend == "serial") {
      test::SerialScript script;
      script.latency_us = device.latency_us;
      port = std::make_unique<OwningModemCable>(
          std::make_unique<test::FakeModemLines>(script, serial, far_end, time, pass), CableWarning{}, far_end.Map());
    } else {
      test::GpioScript script;
      script.latency_us = device.latency_us;
      port = std::make_unique<GpioPort>(std::make_unique<test::FakeGpioChip>(script, gpio, far_end, time, pass),
                                        "/dev/gpiochip0", far_end.Map(), CableWarning{});
    }
    link = IspLink{port.get(), &time};
  }

  static PinSet PinsOf(const Device& device) {
    const std::string backend = device.backend;
    return backend == "ftdi" ? FtdiPins() : backend == "serial" ? SerialPins() : GpioPins();
  }

  SystemTimebase time;
  PreciseWaiter far_end_waits;  // the device's own answer times
  test::WiredChip far_end;
  test::FtdiRecord ftdi;
  test::SerialRecord serial;
  test::GpioRecord gpio;
  std::unique_ptr<Cable> port;
  IspLink link;
};

double TimedMs(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A pattern in every row, the address cells from the template.
FuseImage Pattern() {
  FuseImage image;
  LoadTemplate(image);
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < SimChip::StoredCells(r); ++c) image[r][c] = (r + c) % 3 == 0 ? 0 : 1;
  }
  return image;
}

bool RunDevice(const Device& device) {
  Rig rig(device);
  FuseImage verified{}, read{};
  const double program_ms = TimedMs([&] { test::WholeProgram(rig.link, Pattern(), verified); });
  const double read_ms = TimedMs([&] { test::WholeRead(rig.link, read); });
  const bool chip_ok = verified == rig.far_end.Chip().Cells() && read == verified;
  bool ok = chip_ok;
  using namespace bench;
  const struct {
    const char* name;
    double took_ms;
    uint64_t nominal_ms;
  } runs[] = {{"Read", read_ms, test::kReadChipMs}, {"Program and Verify", program_ms, test::kProgramChipMs}};
  for (const auto& run : runs) {
    const double ratio = run.took_ms / static_cast<double>(run.nominal_ms);
    const bool met = device.goal_ratio == 0 || ratio <= device.goal_ratio;
    ok = ok && met;
    std::printf("cables: %s, %s: %.0f ms against its nominal %llu ms, %.3f times%s\n", run.name, device.what,
                run.took_ms, static_cast<unsigned long long>(run.nominal_ms), ratio,
                chip_ok ? "" : " (THE CHIP DID NOT VERIFY)");
    PrintRow("bench_cables", Format("A %s through %s, against its nominal %llu ms", run.name, device.what,
                                    static_cast<unsigned long long>(run.nominal_ms)),
             Format("%.3f×", ratio), "1 run", device.goal, device.goal_ratio == 0 ? "—" : Verdict(met));
  }
  if (rig.ftdi.transfers > 0) {
    std::printf("cables: FTDI: %d transfers, %llu bytes each way, %u ticks a millisecond measured\n",
                rig.ftdi.transfers, static_cast<unsigned long long>(rig.ftdi.bytes),
                static_cast<FtdiPort*>(rig.port.get())->TicksPerMs());
  }
  return ok;
}

int Run(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  bool ok = true;
  for (const Device& device : kDevices) {
    bool chosen = wanted.empty();
    for (const std::string& name : wanted) chosen = chosen || name == device.backend;
    if (chosen) ok = RunDevice(device) && ok;
  }
  std::printf("cables: %s\n", ok ? "ok" : "GOAL MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
