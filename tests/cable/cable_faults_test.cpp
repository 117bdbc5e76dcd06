// SPDX-License-Identifier: GPL-3.0-or-later
// Devices of the cables without a parallel port that cannot be had or go
// away: each gets one line naming the device and the fix, the backend then
// acts as a cable that is not there (not opened, the inputs floating high,
// waits kept), and a command in progress runs to its end without hanging.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "cable/ftdi_port.h"
#include "cable/gpio_port.h"
#include "cable/modem_cable.h"
#include "cable/tty_modem_lines.h"
#include "cable_test_support.h"
#include "support/chip_scripts.h"
#include "support/fake_cables.h"

namespace gds::test {
namespace {

// Lets a fake device take its time by moving the virtual clock forward to the moment it asks for.
// A moment already past changes nothing, as the unsigned difference would wrap.
PassTime On(VirtualClock& clock) {
  return [&clock](uint64_t until_us) {
    if (until_us > clock.NowUs()) clock.AdvanceUs(until_us - clock.NowUs());
  };
}

// A cable that is not there, as the link sees it, that still keeps its
// waits. A device that fails later was opened once.
void ExpectNoCable(Cable& port, VirtualClock& clock, bool opened = false) {
  IspLink link{&port, &clock};
  EXPECT_EQ(port.Opened(), opened);
  EXPECT_FALSE(ProbeCable(link));
  EXPECT_EQ(port.Read(), kFloatingSample);
  const uint64_t before_us = clock.NowUs();
  port.Wait(clock, 70);
  EXPECT_EQ(clock.NowUs() - before_us, 70'000u);
}

// A Read in which the cable goes away after the chip's ID (of `chip_type`;
// 0 for a cable with no chip): the rows stop as soon as the cable knows
// (Lost), within the nominal time.
void ExpectReadToStop(Cable& port, VirtualClock& clock, int16_t chip_type = 22) {
  IspLink link{&port, &clock};
  const uint64_t start_us = clock.NowUs();
  ASSERT_TRUE(ProbeCable(link));
  EXPECT_EQ(ReadChipType(link), chip_type);
  FuseImage image{};
  EXPECT_EQ(ReadChip(link, image), ChipResult::CableLost);
  EXPECT_TRUE(port.Lost());
  EXPECT_LE(clock.NowUs() - start_us, kReadChipMs * 1000 * 11 / 10);
}

// --- FTDI

FtdiDeviceInfo Adapter(const char* serial, int address) {
  // The bus is fixed at 1, so address 7 is the place written 1/7 in selectors and messages.
  return FtdiDeviceInfo{1, address, 0x0403, 0x6001, serial, "FT232R USB UART", ""};
}

// The first four rows fail while an adapter is being chosen, the last two when the chosen one is
// opened, which is why only those set open_status.
TEST(FtdiFaults, AdaptersThatCannotBeHadSayWhyOnce) {
  const struct {
    const char* name;
    std::vector<FtdiDeviceInfo> devices;
    FtdiResult open_status;
    const char* selector;
    const char* warning;
  } cases[] = {
      {"none plugged in", {}, {}, "", "ftdi: no FTDI adapter is plugged in; `lsusb` shows what the computer sees"},
      {"not the one asked for", {Adapter("A1", 4)}, {}, "B2",
       "ftdi: no FTDI adapter with serial number B2 is plugged in (plugged in: A1); `lsusb` shows what the computer "
       "sees"},
      {"not at that place", {Adapter("A1", 4)}, {}, "1/5",
       "ftdi: no FTDI adapter is plugged in at USB 1/5 (plugged in: A1); `lsusb` shows what the computer sees"},
      {"two and no choice", {Adapter("A1", 4), Adapter("", 7)}, {}, "",
       "ftdi: 2 FTDI adapters are plugged in (A1, 0403:6001 at USB 1/7): choose one with GDS_FTDI"},
      {"no permission", {Adapter("A1", 4)}, {FtdiFailure::Denied, "Access denied (insufficient permissions)"}, "",
       "FTDI adapter A1: no permission to use it: install contrib/udev/70-gdsedit-ftdi.rules (see the README) and add "
       "your user to group plugdev (Access denied (insufficient permissions))"},
      {"busy", {Adapter("A1", 4)}, {FtdiFailure::Busy, "Resource busy"}, "",
       "FTDI adapter A1: it is busy: another program holds it (Resource busy)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    WiredChip far_end(FtdiPins().defaults);
    FtdiScript script;
    script.devices = c.devices;
    script.open_status = c.open_status;
    FtdiRecord record;
    FtdiSelector selector;
    ASSERT_TRUE(ParseFtdiSelector(c.selector, selector).ok());
    Warnings warnings;
    FtdiPort port(std::make_unique<FakeFtdiBus>(script, record, far_end, clock, On(clock)), selector,
                  FtdiPins().defaults, clock, warnings.Sink());
    EXPECT_FALSE(port.Held());
    ExpectNoCable(port, clock);
    // Counted after ExpectNoCable has used the port, so a warning repeated on each access would
    // show up here.
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], c.warning);
    EXPECT_EQ(port.Describe(), "Cable: FTDI, unusable");
    EXPECT_EQ(record.transfers, 0) << "nothing reached a pin";
  }
}

// All three selectors lead to the second adapter: by serial number, by place, and by serial number
// with a channel.
TEST(FtdiFaults, TheChosenOneOfSeveralIsOpened) {
  for (const char* selector_text : {"B2", "1/7", "B2@B"}) {
    SCOPED_TRACE(selector_text);
    VirtualClock clock;
    WiredChip far_end(FtdiPins().defaults);
    FtdiScript script;
    script.devices = {Adapter("A1", 4), Adapter("B2", 7)};
    // The @B case needs a chip with a second channel, which the FT2232H has and the FT232R does
    // not.
    script.chip = "FT2232H";
    FtdiRecord record;
    FtdiSelector selector;
    ASSERT_TRUE(ParseFtdiSelector(selector_text, selector).ok());
    Warnings warnings;
    FtdiPort port(std::make_unique<FakeFtdiBus>(script, record, far_end, clock, On(clock)), selector,
                  FtdiPins().defaults, clock, warnings.Sink());
    EXPECT_TRUE(warnings.lines.empty());
    // The open is the second call recorded. Whichever way the adapter was selected, it is opened
    // and described by its serial number, so 1/7 gives B2 as well.
    EXPECT_EQ(record.calls[1], std::string("open B2 channel ") + (selector.channel == 1 ? "1" : "0"));
    EXPECT_EQ(port.Describe(), std::string("Cable: FT2232H B2") + (selector.channel == 1 ? "@B" : ""));
  }
}

TEST(FtdiFaults, UnpluggedPartWayTheReadEndsWithTheSystemsMessage) {
  VirtualClock clock;
  WiredChip far_end(FtdiPins().defaults);
  FtdiScript script;
  script.fail_after_transfers = 7 + 30;  // set up and measured, then 30 transfers of the Read
  FtdiRecord record;
  Warnings warnings;
  FtdiPort port(std::make_unique<FakeFtdiBus>(script, record, far_end, clock, On(clock)), FtdiSelector{},
                FtdiPins().defaults, clock, warnings.Sink());
  ASSERT_TRUE(port.Held());
  ExpectReadToStop(port, clock);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0],
            "FTDI adapter A50285BI: the adapter stopped answering (No such device (it may have been disconnected))");
  EXPECT_FALSE(record.open) << "closed at once";
  ExpectNoCable(port, clock, true);
  EXPECT_EQ(warnings.lines.size(), 1u) << "said once";
}

// --- serial: the real tty code on real nodes, its ioctls answered by a
// stand-in for an adapter where the node cannot answer them

// A pseudo-terminal: a real tty, whose modem lines the stand-in plays.
struct Pty {
  // On failure path stays empty and both descriptors stay -1. The tests check the path before
  // using it.
  Pty() {
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  // Both ends stay open as long as the object does, because the node under path goes away with its
  // master. A Pty must therefore be declared before whatever opens its path.
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

// The modem lines of a USB adapter: DTR and RTS as set, CTS from a wire.
// After `fail_after` line calls every one fails with EIO, as when the
// adapter is pulled out.
struct AdapterLines {
  int bits = TIOCM_DTR | TIOCM_RTS | 0x4000;  // 0x4000: OUT2, which must stay set
  bool brk = false;
  // A negative value means that the calls never fail.
  int fail_after = -1;
  int calls = 0;
  // The value of each TIOCMSET in order, so a test can check how many were made as well as what
  // they set.
  std::vector<int> set_bits;

  // Answers as ioctl does: 0, or -1 with errno set. The two requests for exclusive use return
  // before the counter, so they neither use up fail_after nor fail after the loss.
  int Call(unsigned long request, void* argument) {
    if (request == TIOCEXCL || request == TIOCNXCL) return 0;
    // With fail_after at 200, calls 1 to 200 are answered and the 201st and all later ones fail:
    // an adapter pulled out does not come back. The counter moves only when a limit is set.
    if (fail_after >= 0 && calls++ >= fail_after) {
      errno = EIO;
      return -1;
    }
    switch (request) {
      case TIOCMGET:
        *static_cast<int*>(argument) = bits;
        return 0;
      case TIOCMSET:
        bits = *static_cast<int*>(argument);
        set_bits.push_back(bits);
        return 0;
      case TIOCSBRK:
      case TIOCCBRK:
        brk = request == TIOCSBRK;
        return 0;
      // Any other request fails, so a new ioctl in the tty code that has to succeed must be added
      // here.
      default:
        errno = ENOTTY;
        return -1;
    }
  }
};

TEST(SerialFaults, PortsThatCannotBeHadSayWhy) {
  TempDir dir;
  Pty held;
  ASSERT_FALSE(held.path.empty());
  // Another program that has it open and locked.
  ASSERT_EQ(::flock(held.slave, LOCK_EX | LOCK_NB), 0);
  // The rows fail at successive points: the node does not exist, it opens but is not a tty, and it
  // is a tty that someone else has locked.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir / "ttyUSB0"),
       (dir / "ttyUSB0") + ": No such file or directory (no serial port there: is the adapter plugged in?)"},
      {"/dev/null", "/dev/null: not a serial port (Inappropriate ioctl for device)"},
      {held.path, held.path + " is busy: another program has it open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::unique_ptr<ModemLines>> opened = OpenTtyModemLines(c.path);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.error);
    // The cable on a port that is not there: no cable, named as asked.
    Warnings warnings;
    OwningModemCable port(MakeAbsentModemLines(c.path), warnings.Sink());
    VirtualClock clock;
    ExpectNoCable(port, clock);
    EXPECT_TRUE(warnings.lines.empty()) << "the opener said it already";
    // Lost is for a cable that worked and went away. One that was never there does not count,
    // though it reads the same.
    EXPECT_FALSE(port.Lost());
    EXPECT_EQ(port.Describe(), "Cable: " + c.path);
  }
}

TEST(SerialFaults, LinesSetTogetherAndTheOtherOutputsKept) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Shared between the test and the function given to the tty code, so its state can still be read
  // after the lines are destroyed.
  auto adapter = std::make_shared<AdapterLines>();
  Result<std::unique_ptr<ModemLines>> opened =
      OpenTtyModemLines(pty.path, [adapter](int, unsigned long request, void* argument) {
        return adapter->Call(request, argument);
      });
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::unique_ptr<ModemLines> lines = std::move(*opened);
  for (const ModemOutputs outputs : {ModemOutputs{false, true, true}, ModemOutputs{true, true, true},
                                     ModemOutputs{true, true, false}}) {
    const Status set = lines->Set(outputs);
    ASSERT_TRUE(set.ok()) << set.error();
  }
  // Three calls of Set give two entries. The first drops DTR, leaving RTS; the second raises it
  // again; the third changes neither DTR nor RTS and so adds no TIOCMSET. 0x4000 is in both
  // because the new bits are merged with those read from the port.
  EXPECT_EQ(adapter->set_bits, (std::vector<int>{TIOCM_RTS | 0x4000, TIOCM_DTR | TIOCM_RTS | 0x4000}))
      << "one TIOCMSET per change of DTR or RTS, OUT2 kept";
  EXPECT_FALSE(adapter->brk);
  (void)lines->Set({true, true, true});
  // The Set just before turned the third output on again, so that giving the port back has a break
  // to clear.
  lines.reset();
  EXPECT_FALSE(adapter->brk) << "the break is cleared when the port is given back";
}

TEST(SerialFaults, UnpluggedPartWayTheReadEndsWithTheSystemsMessage) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  auto adapter = std::make_shared<AdapterLines>();
  adapter->fail_after = 200;
  Result<std::unique_ptr<ModemLines>> opened =
      OpenTtyModemLines(pty.path, [adapter](int, unsigned long request, void* argument) {
        return adapter->Call(request, argument);
      });
  ASSERT_TRUE(opened.ok()) << opened.error();
  Warnings warnings;
  OwningModemCable port(std::move(*opened), warnings.Sink());
  VirtualClock clock;
  ExpectReadToStop(port, clock, 0);  // no chip behind the stand-in's CTS
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0].rfind(pty.path + ": ", 0), 0u) << warnings.lines[0];
  EXPECT_NE(warnings.lines[0].find("failed (Input/output error)"), std::string::npos) << warnings.lines[0];
  ExpectNoCable(port, clock, true);
  EXPECT_EQ(warnings.lines.size(), 1u);
}

// --- GPIO

TEST(GpioFaults, ChipsAndLinesThatCannotBeHadSayWhy) {
  // Each row changes only what it needs in an otherwise working script. The first two fail on
  // opening the chip, the last two on its lines: 27 is the default clock, and a chip of 16 lines
  // ends at offset 15, so data on 17 is the first signal found missing.
  const struct {
    const char* name;
    GpioScript script;
    const char* warning;
  } cases[] = {
      {"missing", {.open_error = ENOENT},
       "/dev/gpiochip0: No such file or directory (no GPIO chip there; `ls /dev/gpiochip*` lists them)"},
      {"root's only", {.open_error = EACCES},
       "/dev/gpiochip0: Permission denied: only root may use it; a udev rule can give the GPIO chips to a group (see "
       "the README)"},
      {"a line held elsewhere", {.busy_offset = 27},
       "/dev/gpiochip0 line 27 (clock) is busy: another program or a driver holds it"},
      {"too few lines", {.lines = 16, .label = "gpio-expander"},
       "/dev/gpiochip0 (gpio-expander) has 16 lines: there is no line 17 (data)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    WiredChip far_end(GpioPins().defaults);
    GpioRecord record;
    Warnings warnings;
    GpioPort port(std::make_unique<FakeGpioChip>(c.script, record, far_end, clock, On(clock)), "/dev/gpiochip0",
                  GpioPins().defaults, warnings.Sink());
    EXPECT_FALSE(port.Held());
    ExpectNoCable(port, clock);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], c.warning);
    // In the last two rows the chip itself could be opened, so here the port must have closed it
    // again after failing to get its lines.
    EXPECT_FALSE(record.open) << "nothing is kept";
  }
}

TEST(GpioFaults, GonePartWayTheReadEndsWithTheSystemsMessage) {
  VirtualClock clock;
  WiredChip far_end(GpioPins().defaults);
  GpioScript script;
  script.fail_after_calls = 300;
  GpioRecord record;
  Warnings warnings;
  GpioPort port(std::make_unique<FakeGpioChip>(script, record, far_end, clock, On(clock)), "/dev/gpiochip0",
                GpioPins().defaults, warnings.Sink());
  ExpectReadToStop(port, clock);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0].rfind("/dev/gpiochip0: ", 0), 0u);
  EXPECT_NE(warnings.lines[0].find("failed (No such device)"), std::string::npos) << warnings.lines[0];
  EXPECT_FALSE(record.open);
  ExpectNoCable(port, clock, true);
}

}  // namespace
}  // namespace gds::test
