// The wire trace: a header that viewers accept, and the value changes of an
// ID read at the right microseconds.
#include "cable/vcd_trace.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "isp/link.h"
#include "cable/sim_cable.h"
#include "port_test_support.h"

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
    IspLink link{port.get(), &clock, 0};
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

}  // namespace
}  // namespace gds
