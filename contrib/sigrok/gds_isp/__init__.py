# SPDX-License-Identifier: GPL-3.0-or-later
'''
The ISP link of the ispGDS14/18/22 switch-matrix chips, as gdsedit drives
it through a parallel-port cable: a clock, a mode and a data line to the
chip, a reply line back, and optionally the cable's presence loop.

The chip acts on the rising edge of the clock. With the mode line high a
pulse is a step: data low resets the exchange (idle), data high advances
it from shifting a command to executing it and back. With the mode line
low the pulses shift bits: the ID byte out of an idle chip, a 5-bit
command code into it, or, while the shift-row command executes, a row of
24 fuse cells in on the data line and out on the reply line. Bit 0 and
cell 0 go first.

The decoder shows the bits, the steps, the frames (command codes with
their names, rows with their numbers, the ID byte with the chip it names)
and warnings for shifts of the wrong length, pulses and waits shorter than
the link's, and lines changing while the clock is high.

With no channel mapping the channels are taken in the order of gdsedit's
wire trace (DataLine, ClockLine, ModeLine, SenseOut, SenseIn, ReplyLine).
'''

from .pd import Decoder
