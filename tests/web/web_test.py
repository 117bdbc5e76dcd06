#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page's driver of the real-window sessions: replays a session of
tests/e2e/sessions/NAME.steps (the form is in its README.md; the desktop's
driver, tests/e2e/sessions.sh, reads the same files) in headless Chromium,
clicked and typed into the page and judged by the same reference screens,
files and console lines. CTest runs each as web.NAME (label web):

    ctest --test-dir build/test -L web

Steps of this driver alone: view W H and "serve a copy" (a session that
changes the served page), wait_scale N, shown_sharp_at_largest_scale,
fake_audio, tones WHAT..., fake_picker, put_file FOLDER NAME REF,
choose_folder NAME, upload NAME REF, download NAME REF, fake_serial GOLDEN,
choose_serial, serial_read_done, serial_calls_as_desktop GOLDEN,
no_web_serial, says_no_web_serial, leave_asks yes|no, leave asked|not_asked,
owner editor|dialog|command [TIMEOUT_S], choose_cable NAME, cable_waits
[WHY], watch_keys, keys_seen KEY_prevented|KEY_kept..., canvas_focused
yes|no, key_list COMMAND, installable, offline_ready, stop_server,
new_version, version_says TEXT, caches_are N, device W H RATIO (a phone's
display), watch_layout_shifts, no_layout_shift, landmarks; and `file REF
NAME FOLDER` for a file in a folder the user picked.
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
from page_steps import (  # noqa: E402
    FAKE_AUDIO, FAKE_PICKER, FAKE_SERIAL, WATCH_LAYOUT_SHIFTS, cable_golden, cable_waits, caches_are, download,
    emulate_device, installable, landmarks, leave, leave_asks, new_version, no_layout_shift, put_file,
    says_no_web_serial, serial_calls_as_desktop, shown_sharp_at_largest_scale, upload)

SESSION_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "sessions")
TITLE = "Vantrel Editor/Prog."


def load_points(path):
    """The screen's points by name ("button Read", "crossing 11 0 10",
    "region MESSAGE_BAR"), as the layout module places them: the build
    writes them (tests/e2e/screen_points.cpp) for this driver and the
    desktop's alike."""
    points = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if " = " in line:
                name, values = line.rstrip("\n").split(" = ")
                points[name] = values.split()
    return points


POINTS = load_points(os.environ["GDS_E2E_POINTS"]) if os.environ.get("GDS_E2E_POINTS") else {}


def screen_point(name):
    """A point of the screen by name, in canvas pixels."""
    if name not in POINTS:
        raise cdp.Failure(f"no point \"{name}\" on the screen (GDS_E2E_POINTS)")
    x, y = POINTS[name]
    return (int(x), int(y))


REGIONS = {name: POINTS.get("region " + name, []) for name in ("MESSAGE_BAR", "CABLE_LINE", "STATUS_LINE")}
MESSAGE_BAR = ["--only", *REGIONS["MESSAGE_BAR"]]
CABLE_LINE = ["--mask", *REGIONS["CABLE_LINE"]]


class Run:
    """One session: the page in one browser, and the checks on it."""

    def __init__(self, name, session, work):
        self.name = name
        self.s = session
        self.work = work
        self.pngcmp = os.environ["GDS_E2E_PNGCMP"]
        self.refs = os.environ["GDS_E2E_REF_DIR"]
        self.start_ref = os.environ["GDS_E2E_START_REF"]
        self.help_ref = os.environ["GDS_E2E_HELP_REF"]
        self.busy_mark = 0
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

    def changes_screen(self, what, act):
        """Does ACT and waits until the screen has changed, which shows that
        the input has been taken."""
        before = os.path.join(self.work, "before.png")
        self.step = f"{what}, waiting for the screen to change"
        self.s.canvas_png(before)
        act()
        deadline = time.monotonic() + 5
        while True:
            self.s.canvas_png(self.shot)
            if not self.same([], before, self.shot):
                return
            if time.monotonic() > deadline:
                self.fail("nothing changed within 5 s")
            time.sleep(0.01)

    def edit(self, point, times=1):
        """Clicks a pin or a crossing, each time until the screen changed."""
        for _ in range(times):
            self.changes_screen(f"clicking at {point}", lambda: self.click(point))

    def ask(self, button, question, answer):
        self.click(screen_point("button " + button))
        self.bar(question)
        self.click(screen_point("button " + answer))

    def quit(self, question):
        self.ask("Quit", question, "Yes")
        self.normal_end()

    def normal_end(self):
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


# --- the sessions' steps


def point_of(words):
    """A point of a step (canvas pixels), and how many words it took."""
    kind = words[0]
    used = {"left_pin": 2, "button": 2, "bottom_pin": 3, "crossing": 4}.get(kind)
    if used is not None:
        return screen_point(" ".join(words[:used])), used
    if kind == "at":
        return (int(words[1]), int(words[2])), 3
    raise cdp.Failure(f"not a point: {' '.join(words)}")


def times_of(words):
    return int(words[0][1:]) if words and words[0].startswith("x") and words[0][1:].isdigit() else 1


def options_of(words):
    out = []
    for word in words:
        out.extend(REGIONS.get(word, [word]))
    return out


def query_of(words):
    """A start step's settings and parameters as the page's address."""
    settings, params = [], []
    if "--" in words:
        at = words.index("--")
        settings, params = words[:at], words[at + 1:]
    else:
        settings = words
    parts = list(settings)
    if params:
        parts.append("arg=" + params[0])
    return "?" + "&".join(parts) if parts else ""


def step(r, words):
    """One step of a session."""
    verb, args = words[0], words[1:]
    if verb in ("start", "restart"):
        r.start(query_of(args))  # a later visit: the browser's storage is kept
    elif verb == "start_screen":
        if args == ["monochrome"]:
            r.expect(os.path.join(os.path.dirname(r.start_ref), "start_monochrome.png"), 10)
        else:
            r.start_screen(no_cable=args == ["no-cable"])
    elif verb == "help_screen":
        r.expect(r.help_ref, 10)
    elif verb == "screen":
        r.screen(args[0], float(args[1]) if len(args) > 1 else 5, options_of(args[2:]))
    elif verb == "bar":
        r.bar(args[0], float(args[1]) if len(args) > 1 else 5)
    elif verb == "stays":
        r.stays(args[0], int(args[1]), options_of(args[2:]))
    elif verb in ("click", "edit"):
        point, used = point_of(args)
        if verb == "click":
            r.click(point)
        else:
            r.edit(point, times_of(args[used:]))
    elif verb == "press":
        r.click(screen_point("button " + args[0]))
    elif verb == "ask":
        r.ask(*args)
    elif verb == "quit":
        r.quit(args[0])
    elif verb == "normal_end":
        r.normal_end()
    elif verb == "type":
        r.s.type(args[0])
    elif verb == "key":
        for key in args:
            r.s.key(key)
    elif verb == "keyedit":
        for _ in range(times_of(args[1:])):
            r.changes_screen(f"pressing {args[0]}", lambda: r.s.key(args[0]))
    elif verb == "pause":
        time.sleep(int(args[0]) / 1000)
    elif verb == "file":
        where = {"folder": f"['{args[2]}']"} if len(args) > 2 else {}
        r.expect_file(args[0], args[1], **where)
    elif verb == "only_files":
        r.expect_only_files(*args)
    elif verb == "chip_cells_kept":
        r.step = "checking the chip's cells in the browser's storage"
        if "chip.cells" not in r.stored("state"):
            r.fail("the simulated chip kept no cells")
    elif verb == "running":
        r.step = "checking that the program still runs"
        if r.s.evaluate("gdsPage.exitCode") is not None:
            r.fail("it has ended")
    elif verb == "wait_scale":
        r.s.wait_for(f"gdsPage.scale === {int(args[0])}", 5, f"scale {args[0]}")
    elif verb == "shown_sharp_at_largest_scale":
        shown_sharp_at_largest_scale(r)
    elif verb == "fake_audio":
        r.s.add_script(FAKE_AUDIO)
    elif verb == "tones":
        r.step = "checking the beeps"
        tones = r.s.evaluate("gdsTones")
        want = [t.replace("_", " ") for t in args]
        if tones != want:
            r.fail(f"Web Audio was told {tones}, not {want}")
    elif verb == "fake_picker":
        r.s.add_script(FAKE_PICKER)
    elif verb == "put_file":
        put_file(r, *args)
    elif verb == "choose_folder":
        r.s.evaluate("document.getElementById('folder').click()", gesture=True)
        r.s.wait_for(f"gdsPage.storage === 'Folder: {args[0]}'", 5, f"the picked folder {args[0]}")
    elif verb == "upload":
        upload(r, *args)
    elif verb == "download":
        download(r, *args)
    elif verb == "fake_serial":
        r.s.add_script(FAKE_SERIAL % json.dumps(cable_golden(args[0])["gets"]))
    elif verb == "choose_serial":
        r.step = "choosing the serial adapter"
        r.s.evaluate("document.getElementById('serial').click()", gesture=True)
        r.s.wait_for("gdsPage.serialOpen", 5, "the fake port opened")
        r.busy_mark = r.s.evaluate("gdsPage.busy.length")
    elif verb == "serial_read_done":
        r.step = "waiting for the Read through the fake port"
        r.s.wait_for(f"gdsPage.busy.slice({r.busy_mark}).some((b) => b.waits > 1000)", 30, "the Read's end")
    elif verb == "serial_calls_as_desktop":
        serial_calls_as_desktop(r, args[0])
    elif verb == "no_web_serial":
        r.s.add_script("delete Navigator.prototype.serial;")
    elif verb == "says_no_web_serial":
        says_no_web_serial(r)
    elif verb == "title":
        r.step = f"waiting for the page's title {' '.join(args)!r}"
        r.s.wait_for(f"document.title === {json.dumps(' '.join(args))}", 5, f"the title {' '.join(args)!r}")
    elif verb == "leave_asks":
        leave_asks(r, args[0] == "yes")
    elif verb == "leave":
        leave(r, args[0] == "asked")
    elif verb == "owner":
        r.step = f"waiting until the program's screen is the {args[0]}'s"
        r.s.wait_for(f"gdsPage.activity.owner === '{args[0]}'", float(args[1]) if len(args) > 1 else 5)
    elif verb == "choose_cable":
        r.step = f"choosing the cable {args[0]}"
        r.s.evaluate(f"document.querySelector('#cable button[data-cable=\"{args[0]}\"]').click()", gesture=True)
    elif verb == "cable_waits":
        cable_waits(r, " ".join(args))
    elif verb == "watch_keys":
        r.s.evaluate("(() => { self.gdsKeysSeen = []; window.addEventListener('keydown', (e) => "
                     "gdsKeysSeen.push((e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey ? 'shift+' : '') + e.key + "
                     "(e.defaultPrevented ? ' prevented' : ' kept'))); })()")
    elif verb == "keys_seen":
        r.step = "checking what the browser was left to do with the keys"
        seen = r.s.evaluate("gdsKeysSeen.splice(0)")
        want = [w.replace("_", " ") for w in args]
        if seen != want:
            r.fail(f"the keys went {seen}, not {want}")
    elif verb == "canvas_focused":
        r.step = f"checking that the canvas {'has' if args[0] == 'yes' else 'has not'} the focus"
        r.s.wait_for(f"(document.activeElement === document.getElementById('screen')) === {json.dumps(args[0] == 'yes')}",
                     2, f"the canvas focused: {args[0]}")
    elif verb == "key_list":
        r.step = f"choosing {args[0]} in the page's key list"
        r.s.evaluate(f"(() => {{ document.getElementById('keys').open = true; [...document.querySelectorAll("
                     f"'#key-list button')].find((b) => b.textContent.startsWith({json.dumps(args[0])})).click(); }})()",
                     gesture=True)
    elif verb == "installable":
        installable(r)
    elif verb == "offline_ready":
        r.step = "waiting for the page's files to be kept for offline use"
        r.s.wait_for("gdsPage.offlineReady === true && !!navigator.serviceWorker.controller", 20, "the service worker")
    elif verb == "stop_server":
        r.s.stop_server()
    elif verb == "new_version":
        new_version(r)
    elif verb == "version_says":
        r.step = f"waiting for the page to say {' '.join(args)!r}"
        r.s.wait_for(f"gdsPage.version.startsWith({json.dumps(' '.join(args))})", 20, f"the line {' '.join(args)!r}")
    elif verb == "caches_are":
        caches_are(r, int(args[0]))
    elif verb == "device":
        emulate_device(r, *args)
    elif verb == "watch_layout_shifts":
        r.s.add_script(WATCH_LAYOUT_SHIFTS)
    elif verb == "no_layout_shift":
        no_layout_shift(r)
    elif verb == "landmarks":
        landmarks(r, TITLE)
    else:
        r.fail(f"no step \"{verb}\" in the page")


def read_session(name):
    """The steps of a session for the page, whether the page runs it, and
    the size of the browser's window."""
    path = os.path.join(SESSION_DIR, name + ".steps")
    steps, runs_here, view, copy = [], False, (1000, 760), False
    with open(path) as f:
        for number, line in enumerate(f, 1):
            at = line.find(" #")
            line = (line[:at] if at >= 0 else line).strip()
            if not line or line.startswith("#") or line.startswith("desktop:"):
                continue
            if line.startswith("web:"):
                line = line[len("web:"):].strip()
            words = line.replace("{title}", TITLE).split()
            if words[0] == "on":
                runs_here = "web" in words[1:]
            elif words[0] == "view":
                view = (int(words[1]), int(words[2]))
            elif words == ["serve", "a", "copy"]:
                copy = True  # the session changes the served page
            else:
                steps.append((number, words))
    return steps, runs_here, view, copy


def sessions():
    return sorted(f[:-len(".steps")] for f in os.listdir(SESSION_DIR) if f.endswith(".steps"))


def main():
    names = sessions()
    if len(sys.argv) != 2 or sys.argv[1] not in names:
        sys.exit(f"usage: web_test.py {'|'.join(names)}")
    name = sys.argv[1]
    for setting in ("GDS_WEB_PAGE", "GDS_E2E_PNGCMP", "GDS_E2E_REF_DIR", "GDS_E2E_START_REF", "GDS_E2E_HELP_REF"):
        if not os.environ.get(setting):
            sys.exit(f"{setting} is not set: run the web tests through CTest")
    steps, runs_here, view, copy = read_session(name)
    if not runs_here:
        print(f"[{name}] SKIP: a session of the desktop alone")
        return cdp.SKIP
    work = tempfile.mkdtemp(prefix=f"gds-web-{name}.")
    try:
        page = os.environ["GDS_WEB_PAGE"]
        if copy and os.path.isdir(page):
            shutil.copytree(page, os.path.join(work, "page"))
            page = os.path.join(work, "page")
        with cdp.Session(page, work, window=view) as session:
            r = Run(name, session, work)
            for number, words in steps:
                try:
                    step(r, words)
                except cdp.Failure as why:
                    raise cdp.Failure(f"at line {number} ({' '.join(words)}): {why}") from why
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
