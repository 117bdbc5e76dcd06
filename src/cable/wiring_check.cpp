// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/wiring_check.h"

#include <cstdio>

#include "cable/pin_readback.h"
#include "core/device.h"
#include "isp/chip.h"
#include "isp/link.h"

namespace gds {

namespace {

constexpr int kData = static_cast<int>(CableLine::kData);
constexpr int kClock = static_cast<int>(CableLine::kClock);
constexpr int kMode = static_cast<int>(CableLine::kMode);
constexpr int kSenseOut = static_cast<int>(CableLine::kSenseOut);
constexpr int kSenseIn = static_cast<int>(CableLine::kSenseIn);
constexpr int kReply = static_cast<int>(CableLine::kReply);

// A line follows an output when it reads as that output was driven, or as
// its opposite, at every one of this many changes of it; a line pulled by
// nothing may read one level by chance, never this many in turn.
constexpr int kToggles = 3;
// Reads of the reply line with every output idle: a floating input reads
// differently among them.
constexpr int kIdleReads = 8;

// The parallel port's connector pins of the six lines.
constexpr const char* kParallelPins[kCableLines] = {"pin 2", "pin 3", "pin 4", "pin 8", "pin 12", "pin 10"};

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

PinMap MapOf(const CableChoice& choice) {
  if (choice.pins) return *choice.pins;
  const CableType& type = CableTypeOf(choice.kind);
  return type.pins != nullptr ? type.pins().defaults : PinMap{};
}

// The cable's register accesses, each change followed by the link's wait.
class Lines {
 public:
  Lines(PortIo& port, Timebase& time, uint16_t base) : port_(port), time_(time), base_(base) {}

  void Drive(uint8_t data) {
    port_.Out(base_, data);
    port_.Wait(time_, 1);
  }
  uint8_t Status() { return port_.In(static_cast<uint16_t>(base_ + kStatusOffset)); }

 private:
  PortIo& port_;
  Timebase& time_;
  uint16_t base_;
};

// How an input answered while one output went up and down kToggles times.
enum class Following : uint8_t { No, Straight, Inverted };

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
  Check(PortIo& port, Timebase& time, const CableChoice& choice)
      : port_(port), time_(time), pins_(PinsOfLines(choice)), map_(MapOf(choice)) {}

  WiringReport Run() {
    IspLink link{&port_, &time_, 0};
    // The probe settles on the base where the cable answers; the steps
    // below say why it did not.
    // The probe settles on the base where the cable answers. When none
    // does, the steps say why at the first base: where every cable without
    // a parallel port answers, and the first parallel port.
    if (!ProbeCable(link)) link.IspPort = kPortBases[0];
    Lines lines(port_, time_, link.IspPort);
    const bool loop = Loop(lines);
    bool wired = Reply(lines) && loop;
    if (auto* readback = dynamic_cast<PinReadback*>(&port_)) wired = Readback(lines, *readback) && wired;
    lines.Drive(0);
    int16_t chip_type = 0;
    if (!loop) {
      // The ID read probes first, as every device command does.
      Add("chip", false, "not read: every device command stops at its cable probe while the loop does not answer");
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

 private:
  void Add(const char* what, bool ok, std::string found, std::string fix = {}) {
    report_.steps.push_back(WiringStep{what, !ok, std::move(found), std::move(fix)});
  }

  bool Loop(Lines& lines) {
    if (map_.sense_loop) {
      Add("presence loop", true, "none on this cable (sense_in=loop): not checked");
      return true;
    }
    std::vector<uint8_t> driven, read;
    for (int i = 0; i < kToggles; ++i) {
      for (const uint8_t level : {uint8_t{1}, uint8_t{0}}) {
        lines.Drive(level != 0 ? SenseOut : 0);
        driven.push_back(level);
        read.push_back((lines.Status() & SenseIn) != 0 ? 1 : 0);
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
    lines.Drive(0);
    bool ok = true;
    uint8_t first = 0;
    bool steady = true;
    for (int i = 0; i < kIdleReads; ++i) {
      const uint8_t level = (lines.Status() & ReplyLine) != 0 ? 1 : 0;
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
          lines.Drive(level != 0 ? kLineMasks[line] : 0);
          const uint8_t status = lines.Status();
          driven.push_back(level);
          replies.push_back((status & ReplyLine) != 0 ? 1 : 0);
          senses.push_back((status & SenseIn) != 0 ? 1 : 0);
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
    lines.Drive(0);
    if (ok) {
      Add("reply line", true, reply + " idles " + (first != 0 ? "high" : "low") + " and follows none of the outputs");
    }
    return ok;
  }

  // Each output alone up, then every output idle, read back on the pins.
  bool Readback(Lines& lines, PinReadback& readback) {
    std::array<int, kDrivenLines> pin{};
    for (int line = 0; line < kDrivenLines; ++line) pin[line] = map_.lines[line].pin;
    const auto read = [&](uint8_t data, std::array<uint8_t, kDrivenLines>& levels) {
      lines.Drive(data);
      uint8_t pins = 0;
      if (!readback.ReadPins(pins)) return false;
      // Each pin as a line level: 1 when it shows what driving the line gives.
      for (int line = 0; line < kDrivenLines; ++line) {
        if (pin[line] == kNoPin) continue;
        const uint8_t level = static_cast<uint8_t>((pins >> pin[line]) & 1);
        levels[line] = level == DrivenLevels(map_, kLineMasks[line])[line] ? 1 : 0;
      }
      return true;
    };
    std::array<uint8_t, kDrivenLines> idle{};
    if (!read(0, idle)) {
      Add("pins", false, "the adapter's pins cannot be read back", "check its USB connection");
      return false;
    }
    // moved[l][m]: driving line l alone moved the pin of line m.
    std::array<std::array<bool, kDrivenLines>, kDrivenLines> moved{};
    for (int line = 0; line < kDrivenLines; ++line) {
      if (pin[line] == kNoPin) continue;
      std::array<uint8_t, kDrivenLines> up{};
      if (!read(kLineMasks[line], up)) {
        Add("pins", false, "the adapter stopped answering while its pins were read back", "check its USB connection");
        return false;
      }
      for (int other = 0; other < kDrivenLines; ++other) {
        moved[line][other] = pin[other] != kNoPin && up[other] != idle[other];
      }
    }
    lines.Drive(0);
    bool ok = true;
    const auto name = [&](int line) { return pins_[line] + " (" + kLineNames[line] + ")"; };
    for (int line = 0; line < kDrivenLines; ++line) {
      if (pin[line] == kNoPin) continue;
      int swapped = -1;
      for (int other = 0; other < kDrivenLines; ++other) {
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

  bool IsParallel() const { return pins_[kData] == kParallelPins[kData]; }

  PortIo& port_;
  Timebase& time_;
  std::array<std::string, kCableLines> pins_;
  PinMap map_;
  WiringReport report_;
};

}  // namespace

std::string WiringStep::Line() const { return std::string(what) + ": " + found + (fix.empty() ? "" : ": " + fix); }

std::array<std::string, kCableLines> PinsOfLines(const CableChoice& choice) {
  std::array<std::string, kCableLines> names;
  const CableType& type = CableTypeOf(choice.kind);
  if (type.pins == nullptr) {
    for (int line = 0; line < kCableLines; ++line) names[line] = kParallelPins[line];
    return names;
  }
  const PinSet set = type.pins();
  const PinMap map = MapOf(choice);
  const bool numbered = set.numbered > 0;
  for (int line = 0; line < kCableLines; ++line) {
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

WiringReport CheckWiring(PortIo& port, Timebase& time, const CableChoice& choice) {
  const CableTurn turn(port, 0);
  return Check(port, time, choice).Run();
}

}  // namespace gds
