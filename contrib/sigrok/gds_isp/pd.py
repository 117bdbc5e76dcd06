# SPDX-License-Identifier: GPL-3.0-or-later
import sigrokdecode as srd

# Channel indices. Required ones first, then the optional ones, so that a
# wire trace of gdsedit (DataLine, ClockLine, ModeLine, SenseOut, SenseIn,
# ReplyLine) decodes without a channel mapping.
DATA, CLK, MODE, SENSE_OUT, SENSE_IN, REPLY = range(6)

# Annotation classes.
(BIT_SENT, BIT_READ, IDLE_STEP, ADVANCE_STEP, EXECUTE_STEP, COMMAND, ROW_IN,
 ROW_OUT, ID_BYTE, PROBE, LOOSE_BITS, WARNING) = range(12)

COMMAND_NAMES = {0x02: 'shift row', 0x03: 'erase', 0x07: 'program row',
                 0x0A: 'read row'}
SHIFT_ROW = 0x02
READ_ROW = 0x0A
# How long the chip needs after the executing edge before the next one.
EXECUTION_S = {0x03: 0.5, 0x07: 0.07, 0x0A: 0.001}
CHIP_NAMES = {0x72: 'ispGDS22', 0x71: 'ispGDS18', 0x70: 'ispGDS14'}

COMMAND_BITS = 5
ROW_CELLS = 24
ID_BITS = 8
# Every line change of the link is followed by this wait: nothing on the
# wire is shorter when the cable is driven as it should be.
LINE_WAIT_S = 0.001

# Where the exchange stands, followed as the chip follows it: an idle step
# resets it, each advance step moves it between shifting a command in and
# executing that command.
UNKNOWN, IDLE, SHIFT, EXECUTE = range(4)


def row_number(cells):
    '''The row that the address cells 18..23 of a whole row name, or None.'''
    if len(cells) != ROW_CELLS:
        return None
    if not cells[22] and not cells[23]:
        number = cells[18] | cells[19] << 1 | cells[20] << 2 | cells[21] << 3
        return number if number <= 12 else None
    return 12 + cells[22] + 2 * cells[23]


def cell_string(cells):
    return ''.join('?' if c is None else str(c) for c in cells)


class Bit:
    __slots__ = ('data', 'reply', 'ss', 'es')

    def __init__(self, data, reply, ss):
        self.data, self.reply, self.ss, self.es = data, reply, ss, None


class Decoder(srd.Decoder):
    api_version = 3
    id = 'gds_isp'
    name = 'GDS ISP'
    longname = 'ispGDS in-system programming link'
    desc = 'Steps, commands, fuse rows and ID byte of the ispGDS cable.'
    license = 'unknown'
    inputs = ['logic']
    outputs = ['gds_isp']
    tags = ['Embedded/industrial']
    channels = (
        {'id': 'data', 'name': 'DataLine', 'desc': 'Serial data to the chip'},
        {'id': 'clk', 'name': 'ClockLine', 'desc': 'Serial clock'},
        {'id': 'mode', 'name': 'ModeLine', 'desc': 'Low while bits shift'},
    )
    optional_channels = (
        {'id': 'sense_out', 'name': 'SenseOut', 'desc': 'Presence loop out'},
        {'id': 'sense_in', 'name': 'SenseIn', 'desc': 'Presence loop in'},
        {'id': 'reply', 'name': 'ReplyLine', 'desc': 'Serial data from the chip'},
    )
    options = ()
    annotations = (
        ('bit-sent', 'Bit sent on DataLine'),
        ('bit-read', 'Bit read on ReplyLine'),
        ('idle', 'Idle step'),
        ('advance', 'Advance step'),
        ('execute', 'Execute step'),
        ('command', 'Command code'),
        ('row-in', 'Row shifted in'),
        ('row-out', 'Row shifted out'),
        ('id', 'ID byte'),
        ('probe', 'Cable probe'),
        ('loose-bits', 'Bits before the first idle step'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('bits', 'Bits', (BIT_SENT, BIT_READ)),
        ('steps', 'Steps', (IDLE_STEP, ADVANCE_STEP, EXECUTE_STEP)),
        ('frames', 'Frames', (COMMAND, ROW_IN, ROW_OUT, ID_BYTE, PROBE, LOOSE_BITS)),
        ('warnings', 'Warnings', (WARNING,)),
    )
    binary = (
        ('rows', 'Rows shifted in and out: "in|out NUMBER|- CELLS", one line each'),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.lines = None
        self.state = UNKNOWN
        self.instruction = None
        self.row_in_number = None   # the row the last row shifted in names
        self.read_row = None        # the row the last read row executed on
        self.row_out_pending = False
        self.group = []             # the bits of the shift now running
        self.group_kind = None
        self.pulse = None           # the step or bit of the clock pulse now high
        self.rise = None
        self.last_fall = None
        self.last_drive_change = None
        self.segment_ss = None      # first change of DataLine or ModeLine since the last pulse
        self.execution = None       # (code, executing edge) awaiting its next edge
        self.probe = None
        self.probe_lines = False

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        self.out_binary = self.register(srd.OUTPUT_BINARY)
        self.out_python = self.register(srd.OUTPUT_PYTHON)

    # ------------------------------------------------------------ output

    def ann(self, ss, es, cls, texts):
        self.put(ss, es, self.out_ann, [cls, texts])

    def warn(self, ss, es, text):
        self.ann(ss, es, WARNING, [text, 'Warning'])

    def duration(self, samples):
        us = samples * 1e6 / self.samplerate
        return '%d ms' % round(us / 1000) if us >= 10000 else '%d us' % round(us)

    def shorter_than(self, samples, seconds):
        '''True when samples is shorter than seconds, beyond one sample.'''
        if not self.samplerate:
            return False
        return samples + 1 < seconds * self.samplerate

    # ------------------------------------------------------------ decoding

    def decode(self):
        # Asked once: has_channel() of libsigrokdecode 0.5.3 gives back True
        # and False without taking a reference, so calling it per sample
        # drains their count until Python aborts.
        present = [ch for ch in range(6) if self.has_channel(ch)]
        self.probe_lines = SENSE_OUT in present and SENSE_IN in present
        conditions = [{ch: 'e'} for ch in present]
        pins = self.wait()
        self.lines = [pins[ch] if ch in present else None for ch in range(6)]
        while True:
            pins = self.wait(conditions)
            new = [pins[ch] if ch in present else None for ch in range(6)]
            self.step(self.lines, new, self.samplenum)
            self.lines = new

    def step(self, old, new, now):
        def rose(ch):
            return old[ch] == 0 and new[ch] == 1

        def fell(ch):
            return old[ch] == 1 and new[ch] == 0

        driven = [ch for ch in (DATA, MODE) if old[ch] != new[ch]]
        if driven and self.segment_ss is None:
            self.segment_ss = now
        for ch in driven:
            self.line_changed(ch, old[CLK], new[CLK], now)
        if driven:
            self.last_drive_change = now

        if rose(CLK):
            self.clock_rose(old, now)
        elif fell(CLK):
            self.clock_fell(now)

        if rose(MODE) and new[CLK] == 0:
            self.end_group(now)

        if self.probe_lines:
            self.follow_probe(old, new, now)

    def line_changed(self, ch, clock_before, clock_now, now):
        name = 'DataLine' if ch == DATA else 'ModeLine'
        if clock_before == 1 and clock_now == 1:
            ss = self.rise if self.rise is not None else now
            self.warn(ss, now, '%s changed while ClockLine was high' % name)
        elif clock_before == 0 and self.last_fall is not None and \
                self.shorter_than(now - self.last_fall, LINE_WAIT_S):
            self.warn(self.last_fall, now, '%s changed %s after the clock fell, '
                      'less than the 1 ms wait' % (name, self.duration(now - self.last_fall)))

    def clock_rose(self, old, now):
        self.check_execution_wait(now)
        if self.last_fall is not None and self.shorter_than(now - self.last_fall, LINE_WAIT_S):
            self.warn(self.last_fall, now, 'ClockLine low for only %s, less than '
                      'the 1 ms wait' % self.duration(now - self.last_fall))
        if self.last_drive_change is not None and \
                (self.last_fall is None or self.last_drive_change >= self.last_fall) and \
                self.shorter_than(now - self.last_drive_change, LINE_WAIT_S):
            self.warn(self.last_drive_change, now, 'lines set only %s before the '
                      'clock rose, less than the 1 ms wait'
                      % self.duration(now - self.last_drive_change))
        self.rise = now
        ss = self.segment_ss
        if ss is None:
            ss = self.last_fall if self.last_fall is not None else now
        data, mode, reply = old[DATA], old[MODE], old[REPLY]
        if mode == 1:
            self.end_group(now)
            self.pulse = ('step', ss, data)
            if data == 0:
                self.state = IDLE
                self.row_out_pending = False
            elif self.state == IDLE or self.state == EXECUTE:
                self.state = SHIFT
            elif self.state == SHIFT:
                self.state = EXECUTE
            return
        if not self.group:
            self.group_kind = self.kind_of_shift()
        bit = Bit(data, reply, ss)
        self.group.append(bit)
        self.pulse = ('bit', ss, bit)
        if self.group_kind == 'execute' and len(self.group) == 1:
            self.execution = (self.instruction, now)
            if self.instruction == READ_ROW:
                self.row_out_pending = True
                self.read_row = self.row_in_number

    def kind_of_shift(self):
        if self.state == IDLE:
            return 'id'
        if self.state == SHIFT:
            return 'command'
        if self.state == EXECUTE and self.instruction is not None:
            if self.instruction != SHIFT_ROW:
                return 'execute'
            return 'row_out' if self.row_out_pending else 'row_in'
        return 'loose'

    def check_execution_wait(self, now):
        if self.execution is None:
            return
        code, edge = self.execution
        self.execution = None
        needed = EXECUTION_S.get(code)
        if needed is not None and self.shorter_than(now - edge, needed):
            self.warn(edge, now, '%s given only %s before the next clock edge, '
                      'it needs %d ms' % (COMMAND_NAMES[code], self.duration(now - edge),
                                          round(needed * 1000)))

    def clock_fell(self, now):
        if self.rise is not None and self.shorter_than(now - self.rise, LINE_WAIT_S):
            self.warn(self.rise, now, 'ClockLine high for only %s, less than the '
                      '1 ms wait' % self.duration(now - self.rise))
        pulse, self.pulse = self.pulse, None
        self.last_fall = now
        self.segment_ss = None
        if pulse is None:
            return
        kind, ss, value = pulse
        if kind == 'step':
            if value == 0:
                self.ann(ss, now, IDLE_STEP, ['Idle', 'I'])
            elif value == 1:
                self.ann(ss, now, ADVANCE_STEP, ['Advance', 'A'])
            return
        bit = value
        bit.es = now
        if self.group_kind == 'execute':
            if len(self.group) == 1:
                name = COMMAND_NAMES.get(self.instruction, '0x%02X' % self.instruction)
                self.ann(ss, now, EXECUTE_STEP, ['Execute ' + name, 'Execute', 'E'])
            return
        if self.group_kind in ('id', 'row_out'):
            text = '?' if bit.reply is None else str(bit.reply)
            self.ann(ss, now, BIT_READ, [text])
        else:
            self.ann(ss, now, BIT_SENT, [str(bit.data)])

    # ------------------------------------------------------------ frames

    def end_group(self, now):
        bits, kind = self.group, self.group_kind
        self.group, self.group_kind = [], None
        if not bits:
            return
        ss = bits[0].ss
        es = bits[-1].es if bits[-1].es is not None else now
        n = len(bits)
        if kind == 'id':
            self.id_frame(bits, ss, es)
        elif kind == 'command':
            self.command_frame(bits, ss, es)
        elif kind in ('row_in', 'row_out'):
            self.row_frame(kind, bits, ss, es)
        elif kind == 'execute':
            if n != 1:
                self.warn(ss, es, 'execute step of %d pulses, 1 expected' % n)
        else:
            self.ann(ss, es, LOOSE_BITS, ['%d bits shifted before the first idle step' % n,
                                          '%d bits' % n])

    def id_frame(self, bits, ss, es):
        n = len(bits)
        if n != ID_BITS:
            self.warn(ss, es, 'ID read of %d bits, %d expected' % (n, ID_BITS))
        replies = [b.reply for b in bits[:ID_BITS]]
        if None in replies:
            self.ann(ss, es, ID_BYTE, ['ID byte read (no ReplyLine)', 'ID'])
            return
        value = sum(r << k for k, r in enumerate(replies))
        chip = CHIP_NAMES.get(value, 'unknown chip')
        self.ann(ss, es, ID_BYTE, ['ID 0x%02X: %s' % (value, chip), 'ID 0x%02X' % value,
                                   '%02X' % value])
        self.put(ss, es, self.out_python, ['ID', value])

    def command_frame(self, bits, ss, es):
        n = len(bits)
        if n != COMMAND_BITS:
            self.warn(ss, es, 'command shift of %d bits, %d expected' % (n, COMMAND_BITS))
        # The chip keeps the last five bits shifted in.
        code = sum(b.data << k for k, b in enumerate(bits[-COMMAND_BITS:]))
        self.instruction = code
        name = COMMAND_NAMES.get(code)
        if name:
            texts = ['Command 0x%02X: %s' % (code, name), 'Cmd 0x%02X %s' % (code, name)]
        else:
            texts = ['Command 0x%02X' % code]
        self.ann(ss, es, COMMAND, texts + ['Cmd 0x%02X' % code, '%02X' % code])
        self.put(ss, es, self.out_python, ['COMMAND', code])

    def row_frame(self, kind, bits, ss, es):
        n = len(bits)
        if kind == 'row_in':
            cells = [b.data for b in bits]
            number = row_number(cells)
            self.row_in_number = number
            direction = 'in'
        else:
            cells = [b.reply for b in bits]
            number = self.read_row
            self.row_out_pending = False
            direction = 'out'
        if n != ROW_CELLS:
            self.warn(ss, es, 'row shift of %d cells, %d expected' % (n, ROW_CELLS))
        text = cell_string(cells)
        shown = '' if number is None else '%d ' % number
        label = 'Row %s%s' % (shown, direction)
        short = 'R%s%s' % (shown, direction)
        # Viewers show the longest text that fits: the cells stay with the
        # row's name until only the name fits.
        self.ann(ss, es, ROW_IN if kind == 'row_in' else ROW_OUT,
                 ['%s: %s' % (label, text), '%s: %s' % (short, text), label, short])
        line = '%s %s %s\n' % (direction, '-' if number is None else number, text)
        self.put(ss, es, self.out_binary, [0, line.encode('ascii')])
        self.put(ss, es, self.out_python, ['ROW', direction, number, cells])

    # ------------------------------------------------------------ cable probe

    def follow_probe(self, old, new, now):
        '''The program finds its cable by raising SenseOut and seeing SenseIn
        follow it up and back down.'''
        out_rose = old[SENSE_OUT] == 0 and new[SENSE_OUT] == 1
        out_fell = old[SENSE_OUT] == 1 and new[SENSE_OUT] == 0
        in_rose = old[SENSE_IN] == 0 and new[SENSE_IN] == 1
        in_fell = old[SENSE_IN] == 1 and new[SENSE_IN] == 0
        probe = self.probe
        if probe is not None and probe['fell'] is not None and (out_rose or old[CLK] != new[CLK]):
            self.ann(probe['ss'], now, PROBE, ['Cable probe: no answer', 'Probe'])
            self.probe = probe = None
        if out_rose:
            self.probe = {'ss': now, 'followed': new[SENSE_IN] == 1, 'fell': None}
            return
        if probe is None:
            return
        if in_rose and new[SENSE_OUT] == 1:
            probe['followed'] = True
        if out_fell:
            if not probe['followed']:
                self.ann(probe['ss'], now, PROBE, ['Cable probe: no answer', 'Probe'])
                self.probe = None
            elif new[SENSE_IN] == 0:
                self.ann(probe['ss'], now, PROBE, ['Cable probe: answered', 'Probe'])
                self.probe = None
            else:
                probe['fell'] = now
        elif in_fell and probe['fell'] is not None:
            self.ann(probe['ss'], now, PROBE, ['Cable probe: answered', 'Probe'])
            self.probe = None
