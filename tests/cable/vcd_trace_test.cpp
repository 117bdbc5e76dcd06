// SPDX-License-Identifier: GPL-3.0-or-later
// The wire trace: a header that viewers accept, and the value changes of an
// ID read at the right microseconds; every change in the file as it
// happens, a sync at the end of each command, and a failed write said once.
#include "cable/vcd_trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cable/sim_cable.h"
#include "isp/link.h"
#include "cable_test_support.h"

namespace gds {
namespace {

struct Change {
  uint64_t time_us;
  std::string signal;
  int value;
};

struct Trace {
  std::vector<std::string> header;  // lines up to $enddefinitions
  std::map<std::string, std::string> names;  // identifier -> signal
  std::vector<Change> changes;
  bool times_increase = true;
};

Trace Parse(const std::string& text) {
  Trace trace;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    trace.header.push_back(line);
    std::istringstream words(line);
    std::string keyword, type, width, id, name;
    if (words >> keyword >> type >> width >> id >> name && keyword == "$var") trace.names[id] = name;
    if (line == "$enddefinitions $end") break;
  }
  uint64_t time_us = 0;
  bool stamped = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      const uint64_t next = std::stoull(line.substr(1));
      if (stamped && next <= time_us) trace.times_increase = false;
      time_us = next;
      stamped = true;
      continue;
    }
    trace.changes.push_back({time_us, trace.names[line.substr(1)], line[0] - '0'});
  }
  return trace;
}

TEST(VcdTrace, RecordsAnIdReadThatViewersCanOpen) {
  test::TestClock clock;
  test::TempDir dir;
  const std::string path = (dir / "wire.vcd");
  clock.AdvanceUs(123'000);  // the trace counts from its own start
  {
    test::Warnings warnings;
    auto port = WithWireTrace(std::make_unique<SimCable>(clock, 22), clock, path, warnings.Sink());
    ASSERT_TRUE(warnings.lines.empty()) << warnings.lines.front();
    EXPECT_EQ(port->Describe(), "Cable: simulated ispGDS22");
    IspLink link{port.get(), &clock};
    ASSERT_EQ(ReadIdByte(link), 0x72);
  }  // closing the trace writes it out

  const Trace trace = Parse(test::ReadText(path));
  const std::vector<std::string> expected_header = {
      "$version gdsedit wire trace $end", "$timescale 1 us $end",          "$scope module cable $end",
      "$var wire 1 D DataLine $end",      "$var wire 1 C ClockLine $end",  "$var wire 1 M ModeLine $end",
      "$var wire 1 O SenseOut $end",      "$var wire 1 I SenseIn $end",    "$var wire 1 R ReplyLine $end",
      "$upscope $end",                    "$enddefinitions $end"};
  EXPECT_EQ(trace.header, expected_header);
  EXPECT_TRUE(trace.times_increase);

  // Every signal has its value at #0, not only in $dumpvars.
  std::map<std::string, int> at_zero;
  for (const Change& change : trace.changes) {
    if (change.time_us == 0 && !at_zero.count(change.signal)) at_zero[change.signal] = change.value;
  }
  EXPECT_EQ(at_zero.size(), 6u);

  // Two idle steps, then eight cells: ClockLine rises at 4 and 10 ms, then
  // 3 ms after each cell's sample, 4 ms apart from 15 ms on.
  std::vector<uint64_t> rising_us;
  std::vector<int> reply_at_rise;
  int reply = 0;
  for (const Change& change : trace.changes) {
    if (change.signal == "ReplyLine") reply = change.value;
    if (change.signal == "ClockLine" && change.value == 1) {
      rising_us.push_back(change.time_us);
      reply_at_rise.push_back(reply);
    }
  }
  std::vector<uint64_t> expected_rising = {4'000, 10'000};
  for (int k = 0; k < 8; ++k) expected_rising.push_back(15'000 + 4'000 * k);
  EXPECT_EQ(rising_us, expected_rising);
  // The reply line as sampled before each of the eight pulses: 0x72, bit 0 first.
  EXPECT_EQ(std::vector<int>(reply_at_rise.begin() + 2, reply_at_rise.end()),
            (std::vector<int>{0, 1, 0, 0, 1, 1, 1, 0}));

  // The presence loop shows in the probe: SenseIn up with SenseOut and
  // down again, after its initial value.
  std::vector<int> sense_in;
  for (const Change& change : trace.changes) {
    if (change.signal == "SenseIn") sense_in.push_back(change.value);
  }
  EXPECT_EQ(sense_in, (std::vector<int>{0, 1, 0}));
}

// The recorder's system calls, passed through to the real ones and logged,
// with a fault where a test asks for one.
struct FileCalls {
  TraceFileCalls Calls() {
    return {[this](int fd, const void* data, size_t size) -> ssize_t {
              log.push_back('w');
              if (write_fault && write_fault(writes++)) return -1;
              if (write_nothing) return 0;
              return ::write(fd, data, size);
            },
            [this](int fd) {
              log.push_back('s');
              synced_size = static_cast<off_t>(lseek(fd, 0, SEEK_END));
              if (sync_errno != 0) {
                errno = sync_errno;
                return -1;
              }
              return ::fsync(fd);
            }};
  }
  std::string log;  // 'w' per write, 's' per sync
  int writes = 0;
  std::function<bool(int)> write_fault;  // true: that write fails, errno set
  bool write_nothing = false;
  int sync_errno = 0;
  off_t synced_size = -1;
};

// Counts what reaches the cable inside the recorder.
class EndCountingCable : public SimCable {
 public:
  using SimCable::SimCable;
  void EndCommand() override { ++ended; }
  int ended = 0;
};

TEST(VcdTrace, EveryChangeIsInTheFileAtOnceAndACommandsEndSyncsIt) {
  test::TestClock clock;
  test::TempDir dir;
  const std::string path = dir / "wire.vcd";
  FileCalls calls;
  test::Warnings warnings;
  auto cable = std::make_unique<EndCountingCable>(clock, 22);
  EndCountingCable* inner = cable.get();
  auto port = WithWireTrace(std::move(cable), clock, path, warnings.Sink(), calls.Calls());
  IspLink link{port.get(), &clock};
  port->BeginCommand(0);
  ASSERT_EQ(ReadIdByte(link), 0x72);

  // Still open, and nothing synced yet: the file already holds the whole ID read.
  EXPECT_EQ(calls.log.find('s'), std::string::npos);
  const std::string written = test::ReadText(path);
  int rising = 0;
  for (const Change& change : Parse(written).changes) rising += change.signal == "ClockLine" && change.value == 1;
  EXPECT_EQ(rising, 10);

  port->EndCommand();
  EXPECT_EQ(calls.log.back(), 's');
  EXPECT_EQ(calls.synced_size, static_cast<off_t>(written.size())) << "the sync comes after the last write";
  EXPECT_EQ(inner->ended, 1) << "the cable inside hears of the end too";
  EXPECT_TRUE(warnings.lines.empty());
}

TEST(VcdTrace, AFailureIsSaidOnceAndStopsTheTraceButNotTheCable) {
  const struct {
    const char* name;
    std::function<void(FileCalls&)> fault;
    const char* line;
  } cases[] = {
      {"a full disk in the middle of the ID read",
       [](FileCalls& calls) {
         calls.write_fault = [](int n) {
           errno = ENOSPC;
           return n >= 20;
         };
       },
       "writing failed: No space left on device"},
      {"a file that takes nothing", [](FileCalls& calls) { calls.write_nothing = true; },
       "writing failed: No space left on device"},
      {"a write interrupted, then an I/O error",
       [](FileCalls& calls) {
         calls.write_fault = [](int n) {
           errno = n == 3 ? EINTR : EIO;
           return n >= 3;
         };
       },
       "writing failed: Input/output error"},
      {"a sync that fails", [](FileCalls& calls) { calls.sync_errno = EIO; }, "syncing failed: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestClock clock;
    test::TempDir dir;
    const std::string path = dir / "wire.vcd";
    FileCalls calls;
    c.fault(calls);
    std::vector<std::string> lines;
    size_t calls_when_said = 0;
    auto said = [&](std::string_view line) {
      lines.emplace_back(line);
      calls_when_said = calls.log.size();
    };
    auto port = WithWireTrace(std::make_unique<SimCable>(clock, 22), clock, path, said, calls.Calls());
    IspLink link{port.get(), &clock};
    for (int command = 0; command < 2; ++command) {
      port->BeginCommand(0);
      EXPECT_EQ(ReadIdByte(link), 0x72) << "the cable goes on working";
      port->EndCommand();
    }
    EXPECT_EQ(lines, std::vector<std::string>{path + ": " + c.line + "; the wire trace stops here"});
    EXPECT_EQ(calls.log.size(), calls_when_said) << "a call after the failure: " << calls.log;
  }
}

TEST(VcdTrace, AFullDeviceIsSaidOnce) {
  test::TestClock clock;
  test::Warnings warnings;
  auto port = WithWireTrace(std::make_unique<SimCable>(clock, 22), clock, "/dev/full", warnings.Sink());
  IspLink link{port.get(), &clock};
  port->BeginCommand(0);
  EXPECT_EQ(ReadIdByte(link), 0x72);
  port->EndCommand();
  EXPECT_EQ(warnings.lines,
            std::vector<std::string>{"/dev/full: writing failed: No space left on device; the wire trace stops here"});
}

}  // namespace
}  // namespace gds
