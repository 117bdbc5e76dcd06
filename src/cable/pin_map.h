// SPDX-License-Identifier: GPL-3.0-or-later
// How the cable's six lines reach the pins of an adapter without a parallel
// port: the four the link drives (data, clock, mode, sense_out) and the two
// it reads (sense_in, reply), each on one pin of the backend, straight or
// inverted. The FTDI, serial and GPIO backends share
// this; each names its own pins in a PinSet. Nothing here touches the OS.
//
// A map is written as in GDS_PINS: "data=D0,clock=~D1,sense_in=loop", the
// lines data, clock, mode, sense_out, sense_in and reply, "~" before a pin
// for an inverted line. "sense_in=loop" is a cable without a presence loop:
// SenseIn then follows SenseOut inside the backend, so the cable always
// counts as attached, and sense_out may be "none".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isp/cable.h"
#include "os/status.h"

namespace gds {

// In the order of Line: each line's name in a map.
constexpr const char* kLineNames[kLineCount] = {"data", "clock", "mode", "sense_out", "sense_in", "reply"};

constexpr int kNoPin = -1;

struct PinChoice {
  int pin = kNoPin;  // the backend's number for it; kNoPin: not wired
  bool inverted = false;
  bool operator==(const PinChoice&) const = default;
};

struct PinMap {
  std::array<PinChoice, kLineCount> lines{};
  bool sense_loop = false;  // sense_in=loop
  const PinChoice& operator[](Line line) const { return lines[static_cast<int>(line)]; }
  bool operator==(const PinMap&) const = default;
};

// One name of a pin. Several names may share a pin (an FTDI bit and its
// UART name); the first one is how messages name it.
struct PinName {
  const char* name;
  int pin;
  bool output;  // can drive a line
  bool input;   // can be read
};

// The pins of one backend and its documented default map.
struct PinSet {
  const char* backend;         // "ftdi", "serial", "gpio": in messages
  std::vector<PinName> names;  // matched without regard to case
  int numbered = 0;            // > 0: the numbers 0..numbered-1 are pins too, both ways (GPIO offsets)
  PinMap defaults;
};

// FTDI bit-bang: D0..D7, also by their UART names TXD RXD RTS CTS DTR DSR
// DCD RI. Default data=D0 (TXD), clock=D1 (RXD), mode=D2 (RTS),
// sense_out=D3 (CTS), sense_in=D4 (DTR), reply=D5 (DSR).
PinSet FtdiPins();
// Serial modem lines: DTR, RTS, TXD (outputs), CTS, DSR, DCD, RI (inputs).
// Default data=DTR, clock=RTS, mode=TXD, sense_in=loop, reply=CTS: three
// outputs leave none for a presence loop.
enum SerialPin : int { kSerialDtr, kSerialRts, kSerialTxd, kSerialCts, kSerialDsr, kSerialDcd, kSerialRi };
PinSet SerialPins();
// GPIO line offsets. Default, the Raspberry Pi header by Broadcom number:
// data=17 (pin 11), clock=27 (13), mode=22 (15), sense_out=23 (16),
// sense_in=24 (18), reply=25 (22).
PinSet GpioPins();
constexpr int kGpioLinesMax = 1024;

// The lines that `text` names replace those of `pins.defaults`. Refused,
// with one line for the user: a line or pin the backend does not have, one
// pin for two lines, an input pin for a driven line or an output pin for a
// read one, a line named twice, sense_out=none without sense_in=loop.
Status ParsePinMap(std::string_view text, const PinSet& pins, PinMap& map);

// How messages and the README name a pin: its first name, or its number.
std::string PinLabel(const PinSet& pins, int pin);
// The whole map in GDS_PINS form, e.g. "data=D0,...,sense_in=loop".
std::string FormatPinMap(const PinMap& map, const PinSet& pins);

// The level (0 or 1) of the pin of driven `line` while the line is high
// or not, as the map wires it.
uint8_t PinLevel(const PinMap& map, Line line, bool high);
// The sample the link reads, from the levels of the sense_in and reply
// pins; with the loop, sense_in follows sense_out inside the backend.
LineSample SampleFromPins(const PinMap& map, bool sense_out, uint8_t sense_in_level, uint8_t reply_level);

}  // namespace gds
