// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/wiring_check.h"

#include <cstdio>

#include "cable/pin_readback.h"
#include "core/device.h"
#include "isp/chip.h"
#include "isp/link.h"

namespace gds {

namespace {

constexpr int kData = static_cast<int>(Line::Data);
constexpr int kClock = static_cast<int>(Line::Clock);
constexpr int kMode = static_cast<int>(Line::Mode);
constexpr int kSenseOut = static_cast<int>(Line::SenseOut);
constexpr int kSenseIn = static_cast<int>(Line::SenseIn);
constexpr int kReply = static_cast<int>(Line::Reply);

// A line follows an output when it reads as that output was driven, or as
// its opposite, at every one of this many changes of it; a line pulled by
// nothing may read one level by chance, never this many in turn.
constexpr int kToggles = 3;
// Reads of the reply line with every output idle: a floating input reads
// differently among them.
constexpr int kIdleReads = 8;

// The parallel port's connector pins of the six lines.
constexpr const char* kParallelPins[kLineCount] = {"pin 2", "pin 3", "pin 4", "pin 8", "pin 12", "pin 10"};

// Pads to two digits, so 5 gives 0x05: four characters and the closing zero, which fit in text.
std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The cable's lines, each change followed by the link's wait.
class Lines {
 public:
  Lines(Cable& cable, Timebase& time) : cable_(cable), time_(time) {}

  // The driven lines of `high` high, the others low: all four set low at
  // once, or the ones that go low and then the ones that go high.
  void Drive(LineSet high) {
    const LineSet lows = high_ & ~high;
    if (high.Empty()) {
      cable_.Set(kDrivenLines, false);
    } else {
      if (!lows.Empty()) cable_.Set(lows, false);
      cable_.Set(high, true);
    }
    high_ = high;
    // The check runs in gdsprog, which asks for signals between its steps.
    static_cast<void>(cable_.Wait(time_, 1));
  }
  LineSample Sample() { return cable_.Read(); }

 private:
  Cable& cable_;
  Timebase& time_;
  LineSet high_;  // every line is low after the probe
};

LineSet LineOf(int line) { return LineSet(static_cast<Line>(line)); }

// How an input answered while one output went up and down kToggles times.
enum class Following : uint8_t { No, Straight, Inverted };

// Both vectors hold one entry for each change, in the same order. With driven 1,0,1,0,1,0, a read
// of 0,1,0,1,0,1 is Inverted; a read stuck at 1 breaks inverted at the first entry and straight at
// the second, so it is No.
Following Follows(const std::vector<uint8_t>& driven, const std::vector<uint8_t>& read) {
  bool straight = true, inverted = true;
  for (size_t i = 0; i < driven.size(); ++i) {
    straight = straight && read[i] == driven[i];
    inverted = inverted && read[i] != driven[i];
  }
  return straight ? Following::Straight : inverted ? Following::Inverted : Following::No;
}

class Check {
 public:
  Check(Cable& cable, Timebase& time, const CableChoice& choice)
      : cable_(cable), time_(time), choice_kind_(choice.kind), pins_(PinsOfLines(choice)), map_(PinsOf(choice)) {}

  WiringReport Run() {
    IspLink link{&cable_, &time_};
    // The probe settles on the place where the cable answers. When none
    // does, the steps say why at the first place: the only one of every
    // cable without a parallel port, and the first parallel port.
    if (!ProbeCable(link)) {
      link.place = 0;
      cable_.Choose(0);
    }
    Lines lines(cable_, time_);
    const bool loop = Loop(lines);
    bool wired = Reply(lines) && loop;
    if (auto* readback = dynamic_cast<PinReadback*>(&cable_)) {
      wired = Readback(lines, *readback) && wired;
    } else {
      Add("pins", StepStatus::NotChecked, "only an FTDI adapter's pins read back");
    }
    lines.Drive(LineSet{});
    int16_t chip_type = 0;
    if (!loop) {
      // The ID read probes first, as every device command does.
      Add("chip", StepStatus::NotChecked,
          "every device command stops at its cable probe while the loop does not answer");
    } else {
      const uint8_t id = ReadIdByte(link);
      report_.id_byte = id;
      chip_type = ChipTypeOfIdByte(id);
      if (chip_type != 0) {
        Add("chip", true, "the chip answered " + Hex(id) + ": an " + DeviceName(static_cast<uint8_t>(chip_type)));
      } else {
        Add("chip", false,
            "no chip answered (the ID read " + Hex(id) + (id == 0xFF ? ", the reply line held high" : "") +
                (id == 0x00 ? ", the reply line held low" : "") + ")",
            "check the chip's power and the data, clock and mode lines (" + pins_[kData] + ", " + pins_[kClock] +
                ", " + pins_[kMode] + ")");
      }
    }
    report_.verdict = !wired ? WiringVerdict::Miswired : chip_type != 0 ? WiringVerdict::Answered
                                                                        : WiringVerdict::NoChip;
    return report_;
  }

  // Nothing to drive and nothing to read: every step is left unchecked.
  WiringReport NotOpened() {
    if (choice_kind_ == CableKind::None) {
      Add("device", false, "no cable is chosen (none)", "name one with --cable");
    } else {
      Add("device", false, "it could not be opened", "gdsprog cables lists the devices this machine can see");
    }
    for (const char* step : {"presence loop", "reply line", "pins", "chip"}) Add(step, StepStatus::NotChecked, {});
    report_.verdict = WiringVerdict::NotOpened;
    return report_;
  }

 private:
  void Add(const char* what, bool ok, std::string found, std::string fix = {}) {
    Add(what, ok ? StepStatus::Ok : StepStatus::Failed, std::move(found), std::move(fix));
  }
  void Add(const char* what, StepStatus status, std::string found, std::string fix = {}) {
    report_.steps.push_back(WiringStep{what, status, std::move(found), std::move(fix)});
  }

  bool Loop(Lines& lines) {
    if (map_.sense_loop) {
      Add("presence loop", StepStatus::NotChecked, "none on this cable (sense_in=loop)");
      return true;
    }
    std::vector<uint8_t> driven, read;
    for (int i = 0; i < kToggles; ++i) {
      for (const uint8_t level : {uint8_t{1}, uint8_t{0}}) {
        lines.Drive(level != 0 ? SenseOut : LineSet{});
        driven.push_back(level);
        read.push_back(lines.Sample().sense_in ? 1 : 0);
      }
    }
    const std::string between = pins_[kSenseOut] + " and " + pins_[kSenseIn];
    switch (Follows(driven, read)) {
      case Following::Straight:
        Add("presence loop", true, "sense_in follows sense_out both ways (" + between + ")");
        return true;
      case Following::Inverted:
        Add("presence loop", false, "sense_in follows sense_out inverted",
            "mark one of them inverted (~) in GDS_PINS, or check the loop between " + between);
        return false;
      case Following::No: break;
    }
    Add("presence loop", false, "sense_in does not follow sense_out", "check the loop between " + between);
    return false;
  }

  bool Reply(Lines& lines) {
    lines.Drive(LineSet{});
    bool ok = true;
    uint8_t first = 0;
    bool steady = true;
    for (int i = 0; i < kIdleReads; ++i) {
      const uint8_t level = lines.Sample().reply ? 1 : 0;
      if (i == 0) first = level;
      steady = steady && level == first;
    }
    const std::string reply = "the reply line (" + pins_[kReply] + ")";
    if (!steady) {
      Add("reply line", false, reply + " changes with every output idle: it floats", "check its wire to the chip");
      ok = false;
    }
    // Each output in turn, the others idle; sense_in is checked against
    // all but its own sense_out.
    for (const int line : {kData, kClock, kMode, kSenseOut}) {
      if (map_.lines[line].pin == kNoPin && !IsParallel()) continue;
      std::vector<uint8_t> driven, replies, senses;
      for (int i = 0; i < kToggles; ++i) {
        for (const uint8_t level : {uint8_t{1}, uint8_t{0}}) {
          lines.Drive(level != 0 ? LineOf(line) : LineSet{});
          const LineSample sample = lines.Sample();
          driven.push_back(level);
          replies.push_back(sample.reply ? 1 : 0);
          senses.push_back(sample.sense_in ? 1 : 0);
        }
      }
      const std::string name = std::string(kLineNames[line]) + " (" + pins_[line] + ")";
      if (const Following f = Follows(driven, replies); f != Following::No) {
        Add("reply line", false, reply + " follows " + name + (f == Following::Inverted ? " inverted" : ""),
            "check for a short between " + pins_[kReply] + " and " + pins_[line]);
        ok = false;
      }
      if (line != kSenseOut && !map_.sense_loop && Follows(driven, senses) != Following::No) {
        Add("presence loop", false, "sense_in (" + pins_[kSenseIn] + ") follows " + name + " as well",
            "check for a short between " + pins_[kSenseIn] + " and " + pins_[line]);
        ok = false;
      }
    }
    lines.Drive(LineSet{});
    if (ok) {
      Add("reply line", true, reply + " idles " + (first != 0 ? "high" : "low") + " and follows none of the outputs");
    }
    return ok;
  }

  // Each output alone up, then every output idle, read back on the pins.
  bool Readback(Lines& lines, PinReadback& readback) {
    std::array<int, kDrivenLineCount> pin{};
    for (int line = 0; line < kDrivenLineCount; ++line) pin[line] = map_.lines[line].pin;
    const auto read = [&](LineSet high, std::array<uint8_t, kDrivenLineCount>& levels) {
      lines.Drive(high);
      uint8_t pins = 0;
      if (!readback.ReadPins(pins)) return false;
      // Each pin as a line level: 1 when it shows what driving the line gives.
      for (int line = 0; line < kDrivenLineCount; ++line) {
        if (pin[line] == kNoPin) continue;
        const uint8_t level = static_cast<uint8_t>((pins >> pin[line]) & 1);
        levels[line] = level == PinLevel(map_, static_cast<Line>(line), true) ? 1 : 0;
      }
      return true;
    };
    std::array<uint8_t, kDrivenLineCount> idle{};
    if (!read(LineSet{}, idle)) {
      Add("pins", false, "the adapter's pins cannot be read back", "check its USB connection");
      return false;
    }
    // moved[l][m]: driving line l alone moved the pin of line m.
    std::array<std::array<bool, kDrivenLineCount>, kDrivenLineCount> moved{};
    for (int line = 0; line < kDrivenLineCount; ++line) {
      if (pin[line] == kNoPin) continue;
      std::array<uint8_t, kDrivenLineCount> up{};
      if (!read(LineOf(line), up)) {
        Add("pins", false, "the adapter stopped answering while its pins were read back", "check its USB connection");
        return false;
      }
      for (int other = 0; other < kDrivenLineCount; ++other) {
        moved[line][other] = pin[other] != kNoPin && up[other] != idle[other];
      }
    }
    lines.Drive(LineSet{});
    bool ok = true;
    const auto name = [&](int line) { return pins_[line] + " (" + kLineNames[line] + ")"; };
    for (int line = 0; line < kDrivenLineCount; ++line) {
      if (pin[line] == kNoPin) continue;
      int swapped = -1;
      for (int other = 0; other < kDrivenLineCount; ++other) {
        if (other == line || !moved[line][other]) continue;
        if (moved[line][line]) {
          if (other > line || !moved[other][line]) {
            Add("pins", false, name(line) + " and " + name(other) + " are shorted",
                "check for a bridge between " + pins_[line] + " and " + pins_[other]);
          }
        } else if (moved[other][line] && !moved[other][other]) {
          swapped = other;
        }
        ok = false;
      }
      if (swapped >= 0) {
        if (swapped > line) {
          Add("pins", false, name(line) + " and " + name(swapped) + " are swapped",
              "swap the wires of " + pins_[line] + " and " + pins_[swapped]);
        }
      } else if (!moved[line][line]) {
        const bool high = ((idle[line] != 0) != map_.lines[line].inverted);
        Add("pins", false, name(line) + " is stuck " + (high ? "high" : "low"),
            std::string("check it for a short to ") + (high ? "VCC" : "GND"));
        ok = false;
      }
    }
    if (ok) Add("pins", true, "every output reads back on its own pin, and on no other");
    return ok;
  }

  // Told by the name, which PinsOfLines takes from kParallelPins when the cable type has no pins
  // function.
  bool IsParallel() const { return pins_[kData] == kParallelPins[kData]; }

  Cable& cable_;
  Timebase& time_;
  CableKind choice_kind_;
  std::array<std::string, kLineCount> pins_;
  PinMap map_;
  WiringReport report_;
};

}  // namespace

const char* StepStatusName(StepStatus status) {
  switch (status) {
    case StepStatus::Ok: return "ok";
    case StepStatus::Failed: return "failed";
    case StepStatus::NotChecked: return "not checked";
  }
  return "failed";
}

std::string WiringStep::Line() const {
  if (found.empty()) return what;
  return std::string(what) + ": " + found + (fix.empty() ? "" : ": " + fix);
}

std::array<std::string, kLineCount> PinsOfLines(const CableChoice& choice) {
  std::array<std::string, kLineCount> names;
  const CableType& type = CableTypeOf(choice.kind);
  if (type.pins == nullptr) {
    for (int line = 0; line < kLineCount; ++line) names[line] = kParallelPins[line];
    return names;
  }
  const PinSet set = type.pins();
  const PinMap map = PinsOf(choice);
  const bool numbered = set.numbered > 0;
  for (int line = 0; line < kLineCount; ++line) {
    const int pin = map.lines[line].pin;
    if (line == kSenseIn && map.sense_loop) {
      names[line] = "loop";
    } else if (pin == kNoPin) {
      names[line] = "none";
    } else {
      names[line] = (numbered ? "line " : "") + PinLabel(set, pin);
    }
  }
  return names;
}

WiringReport CheckWiring(Cable& cable, Timebase& time, const CableChoice& choice) {
  Check check(cable, time, choice);
  // A cable that opened nothing is not taken: there is nothing to hold.
  if (!cable.Opened()) return check.NotOpened();
  const CableTurn turn(cable, 0);
  return check.Run();
}

}  // namespace gds
