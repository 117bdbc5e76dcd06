#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
'''The gds_isp protocol decoder, run by the real sigrok-cli:

- on wire traces that the editor's own Read, Program and Verify write with
  the simulated chip, for a table of designs of all three sizes: the frames
  must be exactly the commands and rows that were sent, the rows read must
  give back the design, and nothing is warned about;
- on a trace whose writer was killed in the middle of a Read;
- on hand-made traces with one fault each, which must give their warning;
- on noise and cut-off files, which must never raise a Python exception.

It also installs the decoder as a user would and has the library find it.

Run by CTest with --tool (gds_trace_tool), --sigrok-cli, --decoders (the
folder holding gds_isp/), --cmake and --build-dir.
'''

import argparse
import ast
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def decode(path, annotations=None, binary=None, channels=''):
    '''sigrok-cli's output for one trace, with stderr, which must be empty:
    libsigrokdecode reports a decoder's Python exception there and still
    exits 0.'''
    command = [ARGS.sigrok_cli, '-i', path, '-I', 'vcd', '-P', 'gds_isp' + channels]
    if annotations:
        command += ['-A', 'gds_isp=' + annotations]
    if binary:
        command += ['-B', 'gds_isp=' + binary]
    env = dict(os.environ, SIGROKDECODE_DIR=ARGS.decoders, PYTHONDONTWRITEBYTECODE='1')
    run = subprocess.run(command, env=env, capture_output=True, timeout=120)
    return run.returncode, run.stdout.decode('ascii', 'replace'), run.stderr.decode('utf-8', 'replace')


def tool(*args, **kwargs):
    return subprocess.run([ARGS.tool] + list(args), capture_output=True, timeout=120, **kwargs)


# ------------------------------------------------------------ hand-made traces

class Wire:
    '''Drives the six lines as the program's link does (every change
    followed by its 1 ms wait, 1 us per sample) and writes them as the
    program's VCD. Faults are made by calling the pieces differently.'''

    NAMES = (('D', 'DataLine'), ('C', 'ClockLine'), ('M', 'ModeLine'),
             ('O', 'SenseOut'), ('I', 'SenseIn'), ('R', 'ReplyLine'))

    def __init__(self):
        self.t = 0
        self.values = {key: 0 for key, _ in self.NAMES}
        self.changes = []

    def set(self, key, value, wait_us=1000):
        if self.values[key] != value:
            self.values[key] = value
            self.changes.append((self.t, key, value))
        self.t += wait_us

    def wait(self, us):
        self.t += us

    def pulse(self, high_us=1000):
        self.wait(1000)
        self.set('C', 0)
        self.set('C', 1, high_us)
        self.set('C', 0)

    def step(self, mode, data):
        self.set('M', mode)
        self.set('D', data)
        self.pulse()

    def idle(self):
        self.step(1, 0)

    def advance(self):
        self.step(1, 1)

    def shift(self, bits, skip=None):
        '''Sends bits, bit 0 first; the pulse of bit `skip` is left out.'''
        self.set('M', 0)
        for k, bit in enumerate(bits):
            self.set('D', bit)
            if k != skip:
                self.pulse()

    def command(self, code, bits=5):
        self.shift([(code >> k) & 1 for k in range(bits)])
        self.advance()

    def execute(self, wait_ms):
        self.step(0, 0)
        self.wait(wait_ms * 1000)
        self.advance()

    def read(self, replies):
        self.set('M', 0)
        for reply in replies:
            self.set('R', reply, 0)
            self.pulse()

    def program_row(self, cells, skip=None, execute_ms=70):
        self.command(0x02)
        self.shift(cells, skip)
        self.advance()
        self.command(0x07)
        self.execute(execute_ms)

    def vcd(self):
        lines = ['$timescale 1 us $end', '$scope module cable $end']
        lines += ['$var wire 1 %s %s $end' % pair for pair in self.NAMES]
        lines += ['$upscope $end', '$enddefinitions $end', '#0']
        lines += ['0' + key for key, _ in self.NAMES]
        last = 0
        for t, key, value in self.changes:
            if t != last:
                lines.append('#%d' % t)
                last = t
            lines.append('%d%s' % (value, key))
        lines.append('#%d' % (self.t + 1000))
        return '\n'.join(lines) + '\n'


ROW_5 = [1] * 18 + [1, 0, 1, 0, 0, 0]


def row_program(**fault):
    '''An exchange that programs row 5 after an erase, with one fault.'''
    wire = Wire()
    wire.idle()
    wire.advance()
    wire.command(0x03)
    wire.execute(fault.pop('erase_ms', 500))
    wire.program_row(ROW_5, **fault)
    wire.idle()
    return wire


class DecoderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, text):
        with open(self.path(name), 'w') as out:
            out.write(text)
        return self.path(name)

    def decode_clean(self, path, **kwargs):
        rc, out, err = decode(path, **kwargs)
        self.assertEqual(err, '', path)
        self.assertEqual(rc, 0, path)
        return out

    # -------------------------------------------------------- the program's traces

    def test_traces_of_the_commands_decode_to_what_was_sent(self):
        made = tool('traces', self.dir.name)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        with open(self.path('designs')) as names_file:
            names = names_file.read().split()
        self.assertEqual(len(names), 9)
        for name in names:
            for command in ('program', 'verify', 'read'):
                with self.subTest(design=name, command=command):
                    trace = self.path('%s-%s.vcd' % (name, command))
                    with open(self.path('%s-%s.frames' % (name, command))) as expected:
                        self.assertEqual(self.decode_clean(trace, annotations='frames'), expected.read())
                    self.assertEqual(self.decode_clean(trace, annotations='warnings'), '')
                    if command == 'program':
                        continue
                    rows = self.write('rows', self.decode_clean(trace, binary='rows'))
                    checked = tool('check-read', name, rows)
                    self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_a_read_killed_midway_leaves_a_trace_that_decodes_up_to_the_kill(self):
        trace = self.path('killed.vcd')
        killed = tool('killed-read', trace, '6')
        self.assertEqual(killed.returncode, -signal.SIGKILL, killed.stderr.decode())
        with open(trace) as f:
            text = f.read()
        self.assertTrue(text.endswith('\n'), 'the trace ends inside a line')
        body = text[text.index('$enddefinitions $end\n') + len('$enddefinitions $end\n'):]
        last_time = -1
        for line in body.splitlines():
            if line.startswith('#'):
                self.assertGreater(int(line[1:]), last_time, line)
                last_time = int(line[1:])
            else:
                self.assertRegex(line, r'^[01][DCMOIR]$')
        decoded = self.decode_clean(trace, annotations='frames').splitlines()
        with open(trace + '.frames') as f:
            whole = f.read().splitlines()
        # The kill came after the chip had read its sixth row, before that row
        # was shifted out: the ID, rows 0 to 4 read whole (five frames each),
        # then row 5 shifted in and read.
        self.assertEqual(decoded, whole[:1 + 5 * 5 + 3])
        self.assertEqual(decoded[-1], 'gds_isp-1: Command 0x0A: read row')

    # -------------------------------------------------------- faults

    def test_faults_give_their_warning(self):
        short_pulse = row_program()
        short_pulse.pulse(high_us=300)
        changes_while_high = Wire()
        changes_while_high.idle()
        changes_while_high.set('M', 0)
        changes_while_high.set('C', 1, 500)
        changes_while_high.set('D', 1, 500)
        changes_while_high.set('M', 1, 500)
        changes_while_high.set('C', 0)
        wrong_id = Wire()
        wrong_id.idle()
        wrong_id.idle()
        wrong_id.read([0, 1, 0, 0, 1, 1, 1])
        wrong_id.idle()
        cases = [
            ('a missing clock pulse', row_program(skip=9), 'row shift of 23 cells, 24 expected'),
            ('a short pulse', short_pulse, 'ClockLine high for only 300 us, less than the 1 ms wait'),
            ('data and mode changing while the clock is high', changes_while_high,
             'DataLine changed while ClockLine was high'),
            ('data and mode changing while the clock is high', changes_while_high,
             'ModeLine changed while ClockLine was high'),
            ('an ID read one bit short', wrong_id, 'ID read of 7 bits, 8 expected'),
            ('an erase cut short', row_program(erase_ms=100),
             r'erase given only 10\d ms before the next clock edge, it needs 500 ms'),
            ('a row program cut short', row_program(execute_ms=20),
             r'program row given only 2\d ms before the next clock edge, it needs 70 ms'),
        ]
        wire = Wire()
        wire.idle()
        wire.advance()
        wire.command(0x02, bits=4)
        cases.append(('a command shift of the wrong length', wire, 'command shift of 4 bits, 5 expected'))
        for name, wire, warning in cases:
            with self.subTest(name):
                trace = self.write('fault.vcd', wire.vcd())
                self.assertRegex(self.decode_clean(trace, annotations='warnings'), r'gds_isp-1: ' + warning)

    def test_the_fault_free_hand_made_exchange_decodes_without_warning(self):
        # The baseline of the faults above: without its fault the same
        # exchange decodes cleanly, so each warning is the fault's own.
        trace = self.write('good.vcd', row_program().vcd())
        self.assertEqual(self.decode_clean(trace, annotations='warnings'), '')
        self.assertEqual(self.decode_clean(trace, annotations='frames'),
                         'gds_isp-1: Command 0x03: erase\n'
                         'gds_isp-1: Command 0x02: shift row\n'
                         'gds_isp-1: Row 5 in: 111111111111111111101000\n'
                         'gds_isp-1: Command 0x07: program row\n')
        self.assertIn('gds_isp-1: Execute erase', self.decode_clean(trace, annotations='steps'))

    def test_a_stacked_decoder_gets_the_rows_as_python_output(self):
        # A decoder of our own stacked on gds_isp shows what reaches it.
        decoders = self.path('decoders')
        os.makedirs(os.path.join(decoders, 'rows_seen'))
        os.symlink(os.path.abspath(os.path.join(ARGS.decoders, 'gds_isp')), os.path.join(decoders, 'gds_isp'))
        with open(os.path.join(decoders, 'rows_seen', '__init__.py'), 'w') as f:
            f.write("'''Shows the Python output of gds_isp.'''\nfrom .pd import Decoder\n")
        with open(os.path.join(decoders, 'rows_seen', 'pd.py'), 'w') as f:
            f.write('''import sigrokdecode as srd
class Decoder(srd.Decoder):
    api_version = 3
    id = 'rows_seen'
    name = 'rows seen'
    longname = desc = 'What gds_isp gives a stacked decoder'
    license = 'unknown'
    inputs = ['gds_isp']
    outputs = []
    annotations = (('seen', 'Seen'),)
    def reset(self):
        pass
    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
    def decode(self, ss, es, data):
        self.put(ss, es, self.out_ann, [0, [repr(data)]])
''')
        trace = self.write('good.vcd', row_program().vcd())
        env = dict(os.environ, SIGROKDECODE_DIR=decoders, PYTHONDONTWRITEBYTECODE='1')
        run = subprocess.run([ARGS.sigrok_cli, '-i', trace, '-P', 'gds_isp,rows_seen', '-A', 'rows_seen'],
                             env=env, capture_output=True, timeout=60)
        self.assertEqual(run.stderr.decode(), '')
        self.assertEqual(run.stdout.decode().splitlines(), [
            "rows_seen-1: ['COMMAND', 3]",
            "rows_seen-1: ['COMMAND', 2]",
            "rows_seen-1: ['ROW', 'in', 5, %r]" % ROW_5,
            "rows_seen-1: ['COMMAND', 7]",
        ])

    def test_swapped_data_and_clock_lines_are_warned_about(self):
        made = tool('traces', self.dir.name)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        out = self.decode_clean(self.path('gds18-random1-read.vcd'), annotations='warnings',
                                channels=':data=ClockLine:clk=DataLine:mode=ModeLine:reply=ReplyLine')
        self.assertIn('DataLine changed while ClockLine was high', out)

    def test_cable_probe_on_the_sense_lines(self):
        answered, silent = Wire(), Wire()
        for wire, loop in ((answered, True), (silent, False)):
            wire.wait(1000)
            wire.set('O', 1, 10)
            if loop:
                wire.set('I', 1, 10)
            wire.set('O', 0, 10)
            if loop:
                wire.set('I', 0, 10)
            wire.wait(1000)
            wire.idle()
        for wire, text in ((answered, 'Cable probe: answered'), (silent, 'Cable probe: no answer')):
            trace = self.write('probe.vcd', wire.vcd())
            self.assertEqual(self.decode_clean(trace, annotations='frames'), 'gds_isp-1: %s\n' % text)

    def test_noise_and_cut_off_traces_raise_no_exception(self):
        made = tool('traces', self.dir.name)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        with open(self.path('gds14-random2-program.vcd')) as f:
            whole = f.read()
        rng = random.Random(16)
        for seed in range(40):
            with self.subTest(seed=seed):
                wire = Wire()
                for _ in range(3000):
                    key = rng.choice('DCMOIR')
                    wire.set(key, rng.randint(0, 1), rng.choice((0, 1, 3, 200, 1000, 2000)))
                self.decode_clean(self.write('noise.vcd', wire.vcd()), annotations='bits:steps:frames:warnings')
                cut = self.write('cut.vcd', whole[:rng.randrange(len(whole) // 4, len(whole))])
                self.decode_clean(cut, annotations='frames:warnings')
                self.decode_clean(cut, binary='rows')

    # -------------------------------------------------------- the library of Debian 12

    def test_uses_nothing_newer_than_api_3(self):
        source_path = os.path.join(ARGS.decoders, 'gds_isp', 'pd.py')
        with open(source_path) as f:
            tree = ast.parse(f.read())
        names = {node.attr for node in ast.walk(tree) if isinstance(node, ast.Attribute)}
        names |= {node.id for node in ast.walk(tree) if isinstance(node, ast.Name)}
        functions = {node.name for node in ast.walk(tree) if isinstance(node, ast.FunctionDef)}
        # Introduced after libsigrokdecode 0.5.3 (decoder API 3).
        self.assertFalse(names & {'SrdIntEnum', 'SrdStrEnum', 'OUTPUT_LOGIC', 'logic_output_channels'})
        self.assertNotIn('end', functions)
        api = [node.value.value for node in ast.walk(tree) if isinstance(node, ast.Assign)
               and any(isinstance(t, ast.Name) and t.id == 'api_version' for t in node.targets)]
        self.assertEqual(api, [3])
        # And the library itself loads it.
        env = dict(os.environ, SIGROKDECODE_DIR=ARGS.decoders, PYTHONDONTWRITEBYTECODE='1')
        shown = subprocess.run([ARGS.sigrok_cli, '--show', '-P', 'gds_isp'], env=env,
                               capture_output=True, timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        self.assertIn('ID: gds_isp', shown.stdout.decode())


class InstallTest(unittest.TestCase):
    def test_install_puts_it_where_libsigrokdecode_looks(self):
        # One user's ~/.local, and a system prefix such as /usr/local, which
        # the library reaches through XDG_DATA_DIRS.
        with tempfile.TemporaryDirectory() as home:
            for prefix, variable in ((os.path.join(home, '.local'), 'HOME'),
                                     (os.path.join(home, 'usr-local'), 'XDG_DATA_DIRS')):
                with self.subTest(prefix=prefix):
                    installed = subprocess.run(
                        [ARGS.cmake, '--install', ARGS.build_dir, '--component', 'sigrok_decoder',
                         '--prefix', prefix], capture_output=True, timeout=60)
                    self.assertEqual(installed.returncode, 0, installed.stderr.decode())
                    env = {k: v for k, v in os.environ.items()
                           if k not in ('SIGROKDECODE_DIR', 'XDG_DATA_HOME', 'XDG_DATA_DIRS')}
                    env['HOME'] = home
                    env['PYTHONDONTWRITEBYTECODE'] = '1'
                    if variable == 'XDG_DATA_DIRS':
                        env['XDG_DATA_DIRS'] = os.path.join(prefix, 'share')
                    shown = subprocess.run([ARGS.sigrok_cli, '--show', '-P', 'gds_isp'], env=env,
                                           capture_output=True, timeout=60)
                    self.assertIn('ID: gds_isp', shown.stdout.decode(), shown.stderr.decode())
                    shutil.rmtree(prefix)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--sigrok-cli', required=True)
    parser.add_argument('--decoders', required=True)
    parser.add_argument('--cmake', required=True)
    parser.add_argument('--build-dir', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
