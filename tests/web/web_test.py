#!/usr/bin/python3
"""The web page's sessions: the same errands as the desktop's real-window
sessions (tests/e2e/sessions.sh), clicked and typed into the page in
headless Chromium and judged by the same reference screens, files and
console lines. CTest runs each as web.NAME (label web):

    ctest --test-dir build/test -L web

Set by CMake: GDS_WEB_PAGE (the built page), GDS_E2E_PNGCMP, GDS_E2E_REF_DIR,
GDS_E2E_START_REF, GDS_WEB_FAILED_DIR. Exit code 77 (a skip) when chromium,
python3-websocket or the built page is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# Where the screen is clicked (canvas pixels), as in tests/e2e/harness.sh.
BUTTONS = {
    "Read": (60, 415), "Program": (185, 415), "Verify": (310, 415), "Clear": (430, 415), "EditId": (560, 415),
    "LoadFile": (60, 460), "SaveFile": (185, 460), "PinLabel": (310, 460), "Device": (430, 460), "Quit": (560, 460),
    "Yes": (270, 460), "No": (360, 460), "Ok": (320, 460),
}
MESSAGE_BAR = ["--only", "0", "400", "639", "479"]
CABLE_LINE = ["--mask", "410", "50", "639", "79"]
STATUS_LINE = ["--mask", "420", "200", "639", "240"]


def left_pin(i):
    return (50, 15 + 30 * i)


def bottom_pin(n, k):
    return (90 + 30 * (n - 1 - k), 25 + 30 * n)


def crossing(n, row, column):
    return (90 + 30 * (n - 1 - column), 15 + 30 * row)


class Run:
    """One session: the page in one browser, and the checks on it."""

    def __init__(self, name, session, work):
        self.name = name
        self.s = session
        self.work = work
        self.pngcmp = os.environ["GDS_E2E_PNGCMP"]
        self.refs = os.environ["GDS_E2E_REF_DIR"]
        self.start_ref = os.environ["GDS_E2E_START_REF"]
        self.failed = os.path.join(os.environ.get("GDS_WEB_FAILED_DIR", work), name)
        self.step = "starting"
        self.shot = os.path.join(work, "shot.png")

    def fail(self, why):
        raise cdp.Failure(f"while {self.step}: {why}")

    def keep(self, label):
        os.makedirs(self.failed, exist_ok=True)
        kept = os.path.join(self.failed, label + ".png")
        shutil.copy(self.shot, kept)
        return kept

    def same(self, options, a, b):
        return subprocess.run([self.pngcmp, *options, a, b], capture_output=True).returncode == 0

    def differences(self, options, a, b):
        result = subprocess.run([self.pngcmp, *options, a, b], capture_output=True, text=True)
        return "\n".join((result.stdout + result.stderr).strip().splitlines()[-4:])

    # --- the page

    def start(self, query=""):
        self.step = f"starting the page{' with ' + query if query else ''}"
        self.s.open(query)
        self.s.wait_for("gdsPage.frames > 0", 20, "the first picture")

    def expect(self, ref, timeout_s=5, options=()):
        options = list(options)
        self.step = f"waiting for the screen {os.path.basename(ref)} {' '.join(options)}".rstrip()
        deadline = time.monotonic() + timeout_s
        while True:
            self.s.canvas_png(self.shot)
            if self.same(options, self.shot, ref):
                return
            if time.monotonic() > deadline:
                kept = self.keep(os.path.splitext(os.path.basename(ref))[0])
                self.fail(f"not seen within {timeout_s} s; kept as {kept}:\n{self.differences(options, self.shot, ref)}")
            time.sleep(0.02)

    def screen(self, name, timeout_s=5, options=()):
        self.expect(os.path.join(self.refs, name + ".png"), timeout_s, options)

    def bar(self, name, timeout_s=5):
        self.screen(name, timeout_s, MESSAGE_BAR)

    def start_screen(self, no_cable=False):
        self.expect(self.start_ref, 10, () if no_cable else CABLE_LINE)

    def stays(self, name, ms, options=()):
        self.step = f"checking that the screen stays {name}"
        time.sleep(ms / 1000)
        self.s.canvas_png(self.shot)
        ref = os.path.join(self.refs, name + ".png")
        if not self.same(list(options), self.shot, ref):
            kept = self.keep(name + ".stays")
            self.fail(f"it changed; kept as {kept}:\n{self.differences(list(options), self.shot, ref)}")

    def click(self, point):
        self.s.click(*point)

    def edit(self, point, times=1):
        """Clicks a pin or a crossing, each time until the screen changed."""
        before = os.path.join(self.work, "before.png")
        for _ in range(times):
            self.step = f"clicking at {point}, waiting for the screen to change"
            self.s.canvas_png(before)
            self.click(point)
            deadline = time.monotonic() + 5
            while True:
                self.s.canvas_png(self.shot)
                if not self.same([], before, self.shot):
                    break
                if time.monotonic() > deadline:
                    self.fail("nothing changed within 5 s")
                time.sleep(0.01)

    def ask(self, button, question, answer):
        self.click(BUTTONS[button])
        self.bar(question)
        self.click(BUTTONS[answer])

    def quit(self, question):
        self.ask("Quit", question, "Yes")
        self.step = "waiting for the program to end"
        self.s.wait_for("gdsPage.exitCode !== null", 5, "the program's exit")
        code = self.s.evaluate("gdsPage.exitCode")
        lines = self.s.evaluate("gdsPage.console")
        if code != 0 or lines != ["Normal program termination."]:
            self.fail(f"exit code {code}, console {lines!r}")
        text = self.s.evaluate("document.getElementById('text').hidden ? null : document.getElementById('text').textContent")
        if text is None or "Normal program termination." not in text:
            self.fail(f"the page does not show the program's last line (shows {text!r})")

    # --- files in the page's storage

    def stored(self, area="files", folder="['gdsedit', '{area}']"):
        """The files of one folder of the browser's storage as it holds them
        now: an area of the page's own, or another folder by its path."""
        path = folder.format(area=area)
        return self.s.evaluate(f"""(async () => {{
            let dir = await navigator.storage.getDirectory();
            for (const name of {path}) dir = await dir.getDirectoryHandle(name);
            const out = {{}};
            for await (const [name, handle] of dir.entries()) {{
              try {{
                out[name] = Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
              }} catch (e) {{
                // written or removed by the page meanwhile: the next look sees it
              }}
            }}
            return out;
        }})()""")

    def expect_file(self, ref_name, name, **where):
        self.step = f"checking the stored file {name}"
        with open(os.path.join(self.refs, ref_name), "rb") as f:
            want = f.read()
        deadline = time.monotonic() + 5
        while True:
            files = self.stored(**where)
            if name in files and bytes(files[name]) == want:
                return files
            if time.monotonic() > deadline:
                got = bytes(files[name]) if name in files else None
                self.fail(f"stored {len(got) if got is not None else 'nothing'} bytes, want the {len(want)} of {ref_name}")
            time.sleep(0.05)

    def expect_only_files(self, *names):
        self.step = "checking the files in the page's storage"
        listed = sorted(self.stored())
        if listed != sorted(names):
            self.fail(f"expected {sorted(names)}, found {listed}")


# --- the sessions


def first_screen(r):
    """The first screen, pixel for pixel the desktop's, shown at once at the
    largest whole scale that fits, each canvas pixel a sharp square."""
    r.start("?GDS_CABLE=none")
    r.start_screen(no_cable=True)
    r.step = "checking the scale"
    view = r.s.evaluate("[innerWidth, innerHeight, devicePixelRatio, document.getElementById('bar').getBoundingClientRect().height]")
    width, height, ratio, bar = view
    want = max(1, min(int(width * ratio // 640), int((height - bar) * ratio // 480)))
    scale = r.s.evaluate("gdsPage.scale")
    left, top, shown_w, shown_h = r.s.canvas_box()
    if scale != want or abs(shown_w * ratio - 640 * scale) > 0.01 or abs(shown_h * ratio - 480 * scale) > 0.01:
        r.fail(f"scale {scale} shown {shown_w}x{shown_h} in a {width}x{height} view; want scale {want}")
    rendering = r.s.evaluate("getComputedStyle(document.getElementById('screen')).imageRendering")
    if rendering != "pixelated":
        r.fail(f"image-rendering is {rendering}")
    # What the browser shows: every canvas pixel a scale x scale square of
    # the canvas pixel's colour.
    r.step = "comparing the page's screenshot with the canvas"
    shot = r.s.screenshot(os.path.join(r.work, "page.png"), clip=(left, top, shown_w, shown_h))
    sampled = os.path.join(r.work, "sampled.png")
    result = subprocess.run([r.pngcmp, "--downscale", str(scale), shot, sampled], capture_output=True, text=True)
    if result.returncode != 0:
        r.fail(f"the screenshot is not made of {scale}x{scale} squares: {result.stdout}{result.stderr}")
    if not r.same([], sampled, r.start_ref):
        r.fail("the screenshot differs from the first screen:\n" + r.differences([], sampled, r.start_ref))


def monochrome(r):
    """The first parameter, given in the address: the monochrome scheme."""
    r.start("?GDS_CABLE=none&arg=M")
    r.expect(os.path.join(os.path.dirname(r.start_ref), "start_monochrome.png"), 10)


def scale_two(r):
    """A view with room for twice the size shows the canvas twice as large."""
    r.start()
    r.s.wait_for("gdsPage.scale === 2", 5, "scale 2 in a 1400x1300 window")
    r.start_screen()
    r.edit(crossing(11, 4, 4))  # clicks land on the canvas pixel aimed at
    r.screen("close_edited")


def editing(r):
    r.start()
    r.start_screen()
    n = 11
    for point, times in [(left_pin(0), 1), (left_pin(1), 2), (left_pin(2), 3), (left_pin(3), 4), (left_pin(4), 5),
                         (left_pin(10), 6), (bottom_pin(n, 0), 1), (bottom_pin(n, 5), 3), (bottom_pin(n, 10), 5),
                         (crossing(n, 0, 10), 1), (crossing(n, 10, 0), 1), (crossing(n, 5, 5), 1),
                         (crossing(n, 3, 7), 2)]:
        r.edit(point, times)
    r.screen("editing_22")
    for point in [(105, 45), (50, 25), (440, 440)]:  # between things: nothing
        r.click(point)
        r.stays("editing_22", 300)
    r.click(BUTTONS["PinLabel"])
    r.screen("editing_22_signals")
    r.ask("Device", "bar_device_question", "No")
    r.screen("editing_22_signals")
    r.ask("Device", "bar_device_question", "Yes")
    r.screen("editing_18_cleared_signals")
    n = 9
    for point, times in [(left_pin(8), 3), (bottom_pin(n, 0), 4), (bottom_pin(n, 8), 1), (crossing(n, 0, 8), 1),
                         (crossing(n, 8, 0), 1), (crossing(n, 4, 4), 1)]:
        r.edit(point, times)
    r.screen("editing_18_signals")
    r.click(BUTTONS["PinLabel"])
    r.screen("editing_18_numbers")
    r.ask("Device", "bar_device_question", "Yes")
    r.screen("editing_14_cleared_numbers")
    n = 7
    for point, times in [(left_pin(6), 4), (bottom_pin(n, 3), 5), (crossing(n, 6, 0), 1), (crossing(n, 0, 6), 1),
                         (crossing(n, 3, 3), 1)]:
        r.edit(point, times)
    r.screen("editing_14_numbers")
    r.click((90, 355))  # a bottom icon of the 22-pin layout: nothing here now
    r.stays("editing_14_numbers", 400)
    r.click(BUTTONS["PinLabel"])
    r.screen("editing_14_signals")
    r.ask("Device", "bar_device_question", "Yes")
    r.screen("editing_22_cleared_signals")
    r.click(BUTTONS["PinLabel"])
    r.start_screen()
    r.quit("bar_quit_unchanged")


def edit_id(r):
    r.start()
    r.start_screen()
    r.s.type("zz")  # thrown away on the main screen
    time.sleep(0.3)
    r.start_screen()
    r.click(BUTTONS["EditId"])
    r.bar("bar_edit_id_prompt")
    r.s.type("Q7")
    r.bar("bar_edit_id_q7")
    r.s.type("x!")
    r.screen("edit_id_done")
    r.quit("bar_quit_changed")


def files(r):
    """Save File, then Load File on a later visit: the 386 bytes the desktop
    program writes, kept in the browser's storage."""
    r.start()
    r.start_screen()
    r.ask("Device", "bar_device_question", "Yes")
    r.screen("files_18_cleared")
    n = 9
    for point, times in [(left_pin(0), 1), (left_pin(4), 2), (left_pin(8), 5), (bottom_pin(n, 0), 3),
                         (bottom_pin(n, 8), 4), (crossing(n, 0, 0), 1), (crossing(n, 4, 4), 1),
                         (crossing(n, 8, 8), 1), (crossing(n, 2, 6), 1)]:
        r.edit(point, times)
    r.click(BUTTONS["EditId"])
    r.bar("bar_edit_id_prompt")
    r.s.type("F18a")
    r.screen("files_design")

    r.click(BUTTONS["SaveFile"])
    r.bar("bar_filename_prompt")
    r.s.type("Design18x")
    r.s.key("Backspace")
    r.bar("bar_filename_typed")
    r.s.key("Enter")
    r.bar("bar_file_saved")
    r.click(BUTTONS["Ok"])
    r.screen("files_saved")
    r.expect_file("files_Design18.GDS", "Design18.GDS")
    r.expect_only_files("Design18.GDS")
    # The same name again asks first; NO writes nothing.
    r.click(BUTTONS["SaveFile"])
    r.bar("bar_filename_prompt")
    r.s.type("Design18")
    r.s.key("Enter")
    r.bar("bar_overwrite_question")
    r.click(BUTTONS["No"])
    r.screen("files_saved")
    r.quit("bar_quit_unchanged")

    # A new visit: the file is still there, the design comes back from it.
    r.start()
    r.start_screen()
    r.ask("Device", "bar_device_question", "Yes")
    r.ask("Device", "bar_device_question", "Yes")
    r.screen("files_14_cleared")
    r.click(BUTTONS["LoadFile"])
    r.bar("bar_filename_prompt")
    r.s.type("nosuch")
    r.s.key("Enter")
    r.bar("bar_file_not_found")
    r.click(BUTTONS["Ok"])
    r.screen("files_14_cleared")
    r.click(BUTTONS["LoadFile"])
    r.bar("bar_filename_prompt")
    r.s.type("design18")  # the name is found whatever its case
    r.s.key("Enter")
    r.screen("files_loaded_notice")
    r.click(BUTTONS["Ok"])
    r.screen("files_design", 1, STATUS_LINE)
    r.expect_only_files("Design18.GDS")
    r.quit("bar_quit_unchanged")


# A folder the user picks, played by a folder of the browser's own storage
# (headless Chromium shows no picker).
FAKE_PICKER = """
self.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('picked', { create: true });
"""


def folder_and_transfers(r):
    """Files in a folder the user picked: loaded from it, saved into it and
    nowhere else; and a file uploaded, then downloaded again."""
    with open(os.path.join(r.refs, "files_Design18.GDS"), "rb") as f:
        design = f.read()
    r.s.add_script(FAKE_PICKER)
    r.start()
    r.start_screen()
    r.step = "putting a design file into the folder to be picked"
    r.s.evaluate(f"""(async () => {{
        const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked', {{ create: true }});
        const w = await (await dir.getFileHandle('Design18.GDS', {{ create: true }})).createWritable();
        await w.write(new Uint8Array({list(design)}));
        await w.close();
    }})()""")
    r.s.evaluate("document.getElementById('folder').click()", gesture=True)
    r.s.wait_for("gdsPage.storage === 'Folder: picked'", 5, "the picked folder")
    r.click(BUTTONS["LoadFile"])
    r.bar("bar_filename_prompt")
    r.s.type("Design18")
    r.s.key("Enter")
    r.screen("files_loaded_notice")
    r.click(BUTTONS["Ok"])
    r.screen("files_design", 2, STATUS_LINE)
    r.click(BUTTONS["SaveFile"])
    r.bar("bar_filename_prompt")
    r.s.type("Copy")
    r.s.key("Enter")
    r.bar("bar_file_saved")
    r.click(BUTTONS["Ok"])
    r.expect_file("files_Design18.GDS", "Copy.GDS", folder="['picked']")
    r.expect_only_files()  # the page's own folder got nothing

    r.step = "uploading a file"
    upload = os.path.join(r.work, "Sent.GDS")
    with open(upload, "wb") as f:
        f.write(design)
    r.s.set_input_files("#upload-input", [upload])
    r.expect_file("files_Design18.GDS", "Sent.GDS", folder="['picked']")
    r.ask("Clear", "bar_clear_question", "Yes")
    r.click(BUTTONS["LoadFile"])
    r.bar("bar_filename_prompt")
    r.s.type("Sent")
    r.s.key("Enter")
    r.screen("files_loaded_notice")
    r.click(BUTTONS["Ok"])

    r.step = "downloading a file"
    downloads = os.path.join(r.work, "downloads")
    r.s.allow_downloads(downloads)
    r.s.evaluate("(() => { const l = document.getElementById('files'); l.value = 'Copy.GDS'; "
                 "document.getElementById('download').click(); })()", gesture=True)
    saved = os.path.join(downloads, "Copy.GDS")
    deadline = time.monotonic() + 5
    while not (os.path.exists(saved) and os.path.getsize(saved) == len(design)):
        if time.monotonic() > deadline:
            r.fail(f"no {saved} of {len(design)} bytes; the folder holds {os.listdir(downloads)}")
        time.sleep(0.05)
    with open(saved, "rb") as f:
        if f.read() != design:
            r.fail("the downloaded file differs from the saved one")
    r.quit("bar_quit_unchanged")


def chip(r):
    """Program, then Read on a later visit: the simulated chip keeps its
    cells in the browser's storage, and gives the design back."""
    r.start()
    r.start_screen()
    n = 11
    for point, times in [(left_pin(0), 2), (left_pin(3), 1), (left_pin(10), 4), (bottom_pin(n, 0), 5),
                         (bottom_pin(n, 5), 1), (bottom_pin(n, 10), 3), (crossing(n, 0, 10), 1),
                         (crossing(n, 10, 0), 1), (crossing(n, 5, 5), 1), (crossing(n, 2, 8), 1),
                         (crossing(n, 8, 2), 1)]:
        r.edit(point, times)
    r.click(BUTTONS["EditId"])
    r.bar("bar_edit_id_prompt")
    r.s.type("ISP!")
    r.screen("chip_design")
    r.ask("Program", "bar_program_changed_question", "Yes")
    r.bar("bar_programming", 5)
    # A press while the command runs is no edit (the page stays responsive
    # and the busy message stays up).
    r.click(left_pin(10))
    r.stays("bar_programming", 1000, MESSAGE_BAR)
    r.bar("bar_verifying", 10)
    r.bar("bar_verifies_ok", 10)
    r.click(BUTTONS["Ok"])
    r.screen("chip_design")
    r.quit("bar_quit_changed")
    r.step = "checking the chip's cells in the browser's storage"
    if "chip.cells" not in r.stored("state"):
        r.fail("the simulated chip kept no cells")

    r.start()
    r.start_screen()
    r.ask("Read", "bar_read_question", "Yes")
    r.screen("chip_reading", 5)
    r.click(left_pin(0))
    r.stays("chip_reading", 1000)
    r.screen("chip_read_and_clicked", 10)
    r.screen("chip_design", 1, ["--mask", "30", "5", "70", "25"])
    r.click(BUTTONS["Verify"])
    r.bar("bar_verifying", 5)
    r.bar("bar_verify_failed", 10)
    r.click(BUTTONS["Ok"])
    r.screen("chip_read_and_clicked")
    r.quit("bar_quit_changed")


def wrong_chip(r):
    r.start("?GDS_SIM_CHIP=18")
    r.start_screen()
    for button in ("Program", "Verify"):
        r.click(BUTTONS[button])
        r.bar("bar_mismatch_18")
        r.click(BUTTONS["Ok"])
        r.start_screen()
    r.ask("Read", "bar_read_question", "Yes")
    r.screen("wrong_chip_reading", 5)
    r.screen("wrong_chip_read", 10)
    r.quit("bar_quit_unchanged")


def no_cable(r):
    r.start("?GDS_CABLE=none")
    r.start_screen(no_cable=True)
    for button in ("Read", "Program", "Verify"):
        r.click(BUTTONS[button])
        r.bar("bar_no_cable")
        r.click(BUTTONS["Ok"])
        r.start_screen(no_cable=True)
    r.quit("bar_quit_unchanged")


# Web Audio played by a stand-in that notes what it is told.
FAKE_AUDIO = """
self.gdsTones = [];
self.AudioContext = class {
  constructor() { this.state = 'running'; this.destination = {}; }
  createOscillator() {
    return { type: '', connect: (n) => n, start: () => gdsTones.push('start'),
             frequency: { set value(hz) { gdsTones.push('hz ' + hz); } } };
  }
  createGain() { return { connect: (n) => n, gain: { set value(v) { gdsTones.push(v > 0 ? 'on' : 'off'); } } }; }
  resume() {}
};
"""


def quit_session(r):
    """Quit asks plainly, then with a warning after an edit, each time with
    its beep; YES ends the program with its last line on the page."""
    r.s.add_script(FAKE_AUDIO)
    r.start()
    r.start_screen()
    r.ask("Quit", "bar_quit_unchanged", "No")
    r.start_screen()
    r.step = "checking the question's beep"
    tones = r.s.evaluate("gdsTones")
    # Made silent, started, then the beep: 800 Hz on, and off again.
    if tones != ["off", "start", "hz 800", "on", "off"]:
        r.fail(f"Web Audio was told {tones}")
    r.edit(left_pin(5))
    r.screen("quit_edited")
    r.ask("Quit", "bar_quit_changed", "No")
    r.screen("quit_edited")
    r.quit("bar_quit_changed")
    r.expect_only_files()


# A stand-in for the browser's Web Serial: one port, chosen at once, whose
# getSignals plays the CTS levels of the desktop's Read and whose
# setSignals calls are recorded.
FAKE_SERIAL = """
(() => {
  const fake = { gets: %s, next: 0, sets: [], opened: null };
  const port = {
    open: async (options) => { fake.opened = options; },
    close: async () => {},
    setSignals: async (s) => { fake.sets.push('' + (+!!s.dataTerminalReady) + (+!!s.requestToSend) + (+!!s.break)); },
    getSignals: async () => ({ clearToSend: fake.gets[fake.next++] === '1', dataSetReady: false,
                               dataCarrierDetect: false, ringIndicator: false }),
  };
  const serial = new EventTarget();
  serial.requestPort = async () => port;
  serial.getPorts = async () => [port];
  Object.defineProperty(Navigator.prototype, 'serial', { get: () => serial, configurable: true });
  self.gdsFakeSerial = fake;
})();
"""


def serial(r):
    """The Web Serial cable makes the desktop serial cable's calls for a
    whole Read, and gives the design back."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "cable", "golden", "modem_read.json")) as f:
        golden = json.load(f)
    r.s.add_script(FAKE_SERIAL % json.dumps(golden["gets"]))
    r.start("?GDS_CABLE=serial")
    r.start_screen()
    r.step = "choosing the serial adapter"
    r.s.evaluate("document.getElementById('serial').click()", gesture=True)
    r.s.wait_for("gdsPage.serialOpen", 5, "the fake port opened")
    before = r.s.evaluate("gdsPage.busy.length")
    r.ask("Read", "bar_read_question", "Yes")
    r.step = "waiting for the Read through the fake port"
    r.s.wait_for(f"gdsPage.busy.slice({before}).some((b) => b.waits > 1000)", 30, "the Read's end")
    r.screen("chip_design", 2, CABLE_LINE + STATUS_LINE)
    sets = r.s.evaluate("gdsFakeSerial.sets")
    gets = r.s.evaluate("gdsFakeSerial.next")
    r.step = "comparing the setSignals calls with the desktop's"
    if sets != golden["sets"] or gets != len(golden["gets"]):
        first = next((i for i, (a, b) in enumerate(zip(sets, golden["sets"])) if a != b), min(len(sets), len(golden["sets"])))
        r.fail(f"{len(sets)} setSignals calls and {gets} getSignals, want {len(golden['sets'])} and "
               f"{len(golden['gets'])}; first difference at call {first}: "
               f"{sets[first:first + 3]} vs {golden['sets'][first:first + 3]}")


def no_web_serial(r):
    """A browser without Web Serial: one clear sentence, and no cable."""
    r.s.add_script("delete Navigator.prototype.serial;")
    r.start("?GDS_CABLE=serial")
    r.step = "reading the page's sentence"
    status = r.s.evaluate("document.getElementById('status').textContent")
    if not status.startswith("This browser has no Web Serial"):
        r.fail(f"the page says {status!r}")
    if not r.s.evaluate("document.getElementById('serial').hidden"):
        r.fail("the page offers a serial adapter it cannot reach")
    r.click(BUTTONS["Read"])
    r.bar("bar_no_cable")
    r.click(BUTTONS["Ok"])
    r.quit("bar_quit_unchanged")


SESSIONS = {
    "first_screen": (first_screen, (1000, 760)),
    "scale_two": (scale_two, (1400, 1300)),
    "monochrome": (monochrome, None),
    "editing": (editing, None),
    "edit_id": (edit_id, None),
    "files": (files, None),
    "chip": (chip, None),
    "folder_and_transfers": (folder_and_transfers, None),
    "wrong_chip": (wrong_chip, None),
    "no_cable": (no_cable, None),
    "quit": (quit_session, None),
    "serial": (serial, None),
    "no_web_serial": (no_web_serial, None),
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in SESSIONS:
        sys.exit(f"usage: web_test.py {'|'.join(SESSIONS)}")
    name = sys.argv[1]
    for setting in ("GDS_WEB_PAGE", "GDS_E2E_PNGCMP", "GDS_E2E_REF_DIR", "GDS_E2E_START_REF"):
        if not os.environ.get(setting):
            sys.exit(f"{setting} is not set: run the web tests through CTest")
    run, window = SESSIONS[name]
    work = tempfile.mkdtemp(prefix=f"gds-web-{name}.")
    try:
        with cdp.Session(os.environ["GDS_WEB_PAGE"], work, window=window or (1000, 760)) as session:
            r = Run(name, session, work)
            run(r)
        print(f"[{name}] passed")
        return 0
    except cdp.Skip as why:
        print(f"[{name}] SKIP: {why}")
        return cdp.SKIP
    except cdp.Failure as why:
        print(f"[{name}] FAIL {why}", file=sys.stderr)
        for log in ("chromium.log", "server.log"):
            path = os.path.join(work, log)
            if os.path.exists(path) and os.path.getsize(path) > 0 and os.environ.get("GDS_WEB_VERBOSE"):
                print(f"--- {log}:\n" + open(path, errors="replace").read()[-3000:], file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
