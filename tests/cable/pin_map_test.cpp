// SPDX-License-Identifier: GPL-3.0-or-later
// Pin maps: what GDS_PINS makes of each backend's default, what it refuses
// with one line, and the pin levels and samples a map gives.
#include "cable/pin_map.h"

#include <gtest/gtest.h>

#include <string>

namespace gds {
namespace {

PinMap Parsed(const PinSet& pins, const std::string& text) {
  PinMap map;
  const Status result = ParsePinMap(text, pins, map);
  EXPECT_TRUE(result.ok()) << result.error();
  return map;
}

TEST(PinMap, DefaultsAreTheDocumentedOnes) {
  EXPECT_EQ(FormatPinMap(FtdiPins().defaults, FtdiPins()),
            "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5");
  EXPECT_EQ(FormatPinMap(SerialPins().defaults, SerialPins()),
            "data=DTR,clock=RTS,mode=TXD,sense_out=none,sense_in=loop,reply=CTS");
  EXPECT_EQ(FormatPinMap(GpioPins().defaults, GpioPins()),
            "data=17,clock=27,mode=22,sense_out=23,sense_in=24,reply=25");
  // An empty GDS_PINS is the default.
  for (const PinSet& pins : {FtdiPins(), SerialPins(), GpioPins()}) EXPECT_EQ(Parsed(pins, ""), pins.defaults);
}

TEST(PinMap, NamedLinesReplaceTheDefaultOnes) {
  const struct {
    PinSet pins;
    const char* text;
    const char* map;
  } cases[] = {
      // The example, all of it.
      {FtdiPins(), "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5",
       "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=D4,reply=D5"},
      // UART names stand for the same bits; letter case and spaces do not matter.
      {FtdiPins(), " Data = ~txd , reply=RI, sense_in=dcd ", "data=~D0,clock=D1,mode=D2,sense_out=D3,sense_in=D6,reply=D7"},
      // A cable without a presence loop: sense_out may go.
      {FtdiPins(), "sense_in=loop,sense_out=none", "data=D0,clock=D1,mode=D2,sense_out=none,sense_in=loop,reply=D5"},
      {FtdiPins(), "sense_in=loop", "data=D0,clock=D1,mode=D2,sense_out=D3,sense_in=loop,reply=D5"},
      {SerialPins(), "data=~DTR,clock=~RTS,mode=~TXD,reply=~CTS",
       "data=~DTR,clock=~RTS,mode=~TXD,sense_out=none,sense_in=loop,reply=~CTS"},
      {SerialPins(), "reply=cd", "data=DTR,clock=RTS,mode=TXD,sense_out=none,sense_in=loop,reply=DCD"},
      {GpioPins(), "data=4,clock=~5,reply=1023", "data=4,clock=~5,mode=22,sense_out=23,sense_in=24,reply=1023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatPinMap(Parsed(c.pins, c.text), c.pins), c.map);
  }
}

TEST(PinMap, RefusedMapsGiveOneLine) {
  const struct {
    PinSet pins;
    const char* text;
    const char* error;
  } cases[] = {
      {FtdiPins(), "data=D0,clock=D0", "GDS_PINS: D0 is given to both data and clock"},
      // Moved onto a pin that a default line still holds.
      {FtdiPins(), "data=D5", "GDS_PINS: D5 is given to both data and reply"},
      {FtdiPins(), "data=D0,data=D1", "GDS_PINS: data is given twice"},
      {FtdiPins(), "data=D8",
       "GDS_PINS: ftdi has no pin \"D8\" (for data); its pins: D0 D1 D2 D3 D4 D5 D6 D7 TXD RXD RTS CTS DTR DSR DCD RI"},
      {FtdiPins(), "dta=D0",
       "GDS_PINS: there is no line \"dta\"; the lines are data, clock, mode, sense_out, sense_in, reply"},
      {FtdiPins(), "data", "GDS_PINS: \"data\" is not line=pin, e.g. data=D0"},
      {FtdiPins(), "data=~", "GDS_PINS: ftdi has no pin \"\" (for data); its pins: D0 D1 D2 D3 D4 D5 D6 D7 TXD RXD RTS CTS "
                             "DTR DSR DCD RI"},
      {FtdiPins(), "sense_out=none", "GDS_PINS: sense_out needs a pin unless sense_in=loop"},
      {FtdiPins(), "reply=loop", "GDS_PINS: only sense_in can be loop (got reply=loop)"},
      {FtdiPins(), "clock=none", "GDS_PINS: only sense_out can be none (got clock=none)"},
      // An input cannot drive a line, an output cannot be read.
      {SerialPins(), "data=CTS", "GDS_PINS: CTS is an input of the serial cable: it cannot drive data"},
      {SerialPins(), "reply=RTS", "GDS_PINS: RTS is an output of the serial cable: it cannot be read as reply"},
      // Leaving the loop needs both ends of one.
      {SerialPins(), "sense_in=DSR", "GDS_PINS: sense_out needs a pin unless sense_in=loop"},
      {SerialPins(), "data=D0", "GDS_PINS: serial has no pin \"D0\" (for data); its pins: DTR RTS TXD CTS DSR DCD CD RI"},
      {GpioPins(), "data=1024", "GDS_PINS: gpio has no pin \"1024\" (for data); its pins: line offsets 0..1023"},
      {GpioPins(), "data=-1", "GDS_PINS: gpio has no pin \"-1\" (for data); its pins: line offsets 0..1023"},
      {GpioPins(), "data=GPIO17", "GDS_PINS: gpio has no pin \"GPIO17\" (for data); its pins: line offsets 0..1023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PinMap map;
    const Status result = ParsePinMap(c.text, c.pins, map);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().find('\n'), std::string::npos);
  }
}

TEST(PinMap, LevelsAndSamplesFollowTheInversions) {
  const PinMap map = Parsed(FtdiPins(), "data=~D0,mode=~D2,reply=~D5");
  // Data and mode inverted: a low line is a high pin.
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high);
    EXPECT_EQ(PinLevel(map, Line::Data, high), high ? 0 : 1);
    EXPECT_EQ(PinLevel(map, Line::Clock, high), high ? 1 : 0);
    EXPECT_EQ(PinLevel(map, Line::Mode, high), high ? 0 : 1);
    EXPECT_EQ(PinLevel(map, Line::SenseOut, high), high ? 1 : 0);
  }
  // The reply pin inverted, sense_in straight.
  EXPECT_EQ(SampleFromPins(map, false, 1, 1), (LineSample{true, false}));
  EXPECT_EQ(SampleFromPins(map, false, 0, 0), (LineSample{false, true}));
  // With the loop sense_in follows sense_out, not a pin.
  const PinMap loop = Parsed(FtdiPins(), "sense_in=loop");
  EXPECT_TRUE(SampleFromPins(loop, true, 0, 0).sense_in);
  EXPECT_FALSE(SampleFromPins(loop, false, 1, 0).sense_in);
}

}  // namespace
}  // namespace gds
