# SPDX-License-Identifier: GPL-3.0-or-later
"""The steps of the page's own sessions that have no desktop twin (web_test.py
reads the sessions and calls these with its Run): stand-ins for what headless
Chromium lacks (a folder picker, Web Audio, Web Serial), the page's files,
its bar and what leaving it asks, installing and updating it, and how it is
laid out: landmarks, and a screen that does not move."""

import json
import os
import re
import shutil
import subprocess
import time

# A folder the user picks, played by a folder of the browser's own storage
# (headless Chromium shows no picker).
FAKE_PICKER = """
self.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('picked', { create: true });
"""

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


def cable_golden(name):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "cable", "golden", name)) as f:
        return json.load(f)


def shown_sharp_at_largest_scale(r):
    """The canvas at the largest whole scale that fits, and what the browser
    shows of it: every canvas pixel a scale x scale square of its colour."""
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
    r.step = "comparing the page's screenshot with the canvas"
    shot = r.s.screenshot(os.path.join(r.work, "page.png"), clip=(left, top, shown_w, shown_h))
    sampled = os.path.join(r.work, "sampled.png")
    result = subprocess.run([r.pngcmp, "--downscale", str(scale), shot, sampled], capture_output=True, text=True)
    if result.returncode != 0:
        r.fail(f"the screenshot is not made of {scale}x{scale} squares: {result.stdout}{result.stderr}")
    if not r.same([], sampled, r.start_ref):
        r.fail("the screenshot differs from the first screen:\n" + r.differences([], sampled, r.start_ref))


def put_file(r, folder, name, ref):
    r.step = f"putting {name} into the folder {folder}"
    with open(os.path.join(r.refs, ref), "rb") as f:
        data = f.read()
    r.s.evaluate(f"""(async () => {{
        const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('{folder}', {{ create: true }});
        const w = await (await dir.getFileHandle('{name}', {{ create: true }})).createWritable();
        await w.write(new Uint8Array({list(data)}));
        await w.close();
    }})()""")


def upload(r, name, ref):
    r.step = f"uploading {name}"
    path = os.path.join(r.work, name)
    shutil.copy(os.path.join(r.refs, ref), path)
    r.s.set_input_files("#upload-input", [path])


def download(r, name, ref):
    r.step = f"downloading {name}"
    with open(os.path.join(r.refs, ref), "rb") as f:
        want = f.read()
    downloads = os.path.join(r.work, "downloads")
    r.s.allow_downloads(downloads)
    r.s.evaluate(f"(() => {{ const l = document.getElementById('files'); l.value = '{name}'; "
                 "document.getElementById('download').click(); })()", gesture=True)
    saved = os.path.join(downloads, name)
    deadline = time.monotonic() + 5
    while not (os.path.exists(saved) and os.path.getsize(saved) == len(want)):
        if time.monotonic() > deadline:
            r.fail(f"no {saved} of {len(want)} bytes; the folder holds {os.listdir(downloads)}")
        time.sleep(0.05)
    with open(saved, "rb") as f:
        if f.read() != want:
            r.fail(f"the downloaded file differs from {ref}")


def serial_calls_as_desktop(r, golden_name):
    golden = cable_golden(golden_name)
    sets = r.s.evaluate("gdsFakeSerial.sets")
    gets = r.s.evaluate("gdsFakeSerial.next")
    r.step = "comparing the setSignals calls with the desktop's"
    if sets != golden["sets"] or gets != len(golden["gets"]):
        first = next((i for i, (a, b) in enumerate(zip(sets, golden["sets"])) if a != b), min(len(sets), len(golden["sets"])))
        r.fail(f"{len(sets)} setSignals calls and {gets} getSignals, want {len(golden['sets'])} and "
               f"{len(golden['gets'])}; first difference at call {first}: "
               f"{sets[first:first + 3]} vs {golden['sets'][first:first + 3]}")


def says_no_web_serial(r):
    r.s.wait_for("gdsPage.frames > 0", 20, "the first picture")
    r.step = "reading the page's sentence"
    status = r.s.evaluate("document.getElementById('status').textContent")
    if not status.startswith("This browser has no Web Serial"):
        r.fail(f"the page says {status!r}")
    if not r.s.evaluate("document.getElementById('serial').hidden"):
        r.fail("the page offers a serial adapter it cannot reach")


BEFOREUNLOAD = """(() => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
})()"""


def leave_asks(r, asks):
    """Whether leaving the page now would ask first."""
    r.step = f"checking that leaving the page {'asks' if asks else 'does not ask'} first"
    # The program tells the page its state after each step it takes.
    deadline = time.monotonic() + 2
    while r.s.evaluate(BEFOREUNLOAD) != asks:
        if time.monotonic() > deadline:
            r.fail(f"the page's beforeunload {'lets the page go' if asks else 'holds the page'}")
        time.sleep(0.02)


def leave(r, asked):
    """Leaves the page for real; the browser asks first, or not."""
    r.step = "leaving the page"
    before = len(r.s.dialogs)
    r.s.call("Page.navigate", url="about:blank")
    r.s.wait_for("location.href === 'about:blank'", 10, "the blank page")
    seen = r.s.dialogs[before:]
    if (seen == ["beforeunload"]) != asked:
        r.fail(f"the browser's questions on leaving: {seen}")


def cable_waits(r, why):
    """The cable choice greyed with its reason, or (why empty) open."""
    r.step = f"checking the cable choice {'waits: ' + why if why else 'is open'}"
    expression = ("(() => { const buttons = [...document.querySelectorAll('#cable button')];"
                  " const why = document.getElementById('cable-waits');"
                  " return JSON.stringify([buttons.length > 0 && buttons.every((b) => b.disabled),"
                  " buttons.some((b) => b.disabled), why ? why.textContent : '']); })()")
    want = [True, True, f"({why})"] if why else [False, False, ""]
    deadline = time.monotonic() + 5
    while True:
        got = json.loads(r.s.evaluate(expression))
        if got == want:
            return
        if time.monotonic() > deadline:
            r.fail(f"the cable choice shows {got}, not {want}")
        time.sleep(0.02)


def installable(r):
    """The manifest as Chromium reads it, and nothing keeping the page from
    being installed."""
    r.step = "asking Chromium whether the page can be installed"
    r.s.wait_for("!!navigator.serviceWorker.controller", 20, "the service worker")
    errors = r.s.call("Page.getInstallabilityErrors").get("installabilityErrors", [])
    if errors:
        r.fail(f"Chromium says the page cannot be installed: {errors}")
    manifest = r.s.call("Page.getAppManifest")
    if manifest.get("errors"):
        r.fail(f"the manifest has errors: {manifest['errors']}")
    data = json.loads(manifest.get("data") or "{}")
    sizes = {icon.get("sizes") for icon in data.get("icons", [])}
    if data.get("display") != "standalone" or not {"192x192", "512x512"} <= sizes:
        r.fail(f"the manifest says display {data.get('display')!r}, icons {sorted(sizes)}")


def new_version(r):
    """The served page becomes a new build: another version of sw.js, and a
    page file that says which build it is."""
    r.step = "putting a new version of the page on the server"
    page = r.s.page_dir
    with open(os.path.join(page, "sw.js")) as f:
        sw = f.read()
    sw = re.sub(r"const kVersion = '([^']*)';", lambda m: f"const kVersion = '{m.group(1)}-next';", sw, count=1)
    with open(os.path.join(page, "sw.js"), "w") as f:
        f.write(sw)
    with open(os.path.join(page, "style.css"), "a") as f:
        f.write("\n#version::after { content: ''; }  /* the next build */\n")


def caches_are(r, count):
    r.step = "checking the page's kept sets of files"
    deadline = time.monotonic() + 5
    while True:
        kept = [n for n in r.s.evaluate("caches.keys()") if n.startswith("gdsedit-")]
        if len(kept) == count:
            return
        if time.monotonic() > deadline:
            r.fail(f"the browser keeps {kept}")
        time.sleep(0.05)


# Every layout shift of the page from its start on, as the browser notes
# them (the Layout Instability API): what moved, from where to where.
WATCH_LAYOUT_SHIFTS = """
self.gdsShifts = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    gdsShifts.push({ at_ms: Math.round(entry.startTime), value: entry.value, moved: entry.sources.map((s) =>
      (s.node ? s.node.nodeName + (s.node.id ? '#' + s.node.id : '') : 'a node gone') + ' from y ' +
      Math.round(s.previousRect.y) + ' to ' + Math.round(s.currentRect.y)) });
  }
}).observe({ type: 'layout-shift', buffered: true });
"""


def emulate_device(r, width, height, ratio):
    """A phone's display, as Lighthouse's mobile run has it: WIDTH x HEIGHT
    CSS pixels, RATIO device pixels to one."""
    r.s.call("Emulation.setDeviceMetricsOverride", width=int(width), height=int(height),
             deviceScaleFactor=float(ratio), mobile=True)


def no_layout_shift(r):
    """Nothing on the page has moved since it started, whatever the cause
    (the browser's own discount for shifts after an input is not taken: the
    bar keeps its height for what its input makes it say too)."""
    r.step = "checking that nothing on the page moved"
    shifts = r.s.evaluate("gdsShifts")
    if shifts:
        total = sum(s["value"] for s in shifts)
        r.fail(f"the page moved (layout shift {total:.4f} in all): {json.dumps(shifts)}")


# What of the page lies outside its bar and its screen, which of the bar's
# controls are outside the bar, and the page's description.
PAGE_OUTLINE = """(() => {
    const bar = document.getElementById('bar');
    const main = document.querySelector('main');
    const outside = [...document.body.children].filter((e) => e !== bar && e !== main && e.tagName !== 'SCRIPT')
      .map((e) => e.tagName + '#' + e.id);
    const controls = ['storage', 'folder', 'upload', 'files', 'download', 'keys', 'cable', 'serial', 'status', 'version'];
    const description = document.querySelector('meta[name="description"]');
    return JSON.stringify({ outside, notInBar: controls.filter((id) => !bar.contains(document.getElementById(id))),
                            screenInMain: !!main && main.contains(document.getElementById('screen')),
                            description: description ? description.content : '' });
})()"""


def landmarks(r, title):
    """The page's landmarks as the browser's accessibility tree has them: one
    banner (the bar, with every control of it), one main landmark (the
    screen, with the page's one heading), nothing else in the page's body;
    and a description for search engines."""
    r.step = "checking the page's landmarks, heading and description"
    nodes = [n for n in r.s.call("Accessibility.getFullAXTree")["nodes"] if not n.get("ignored")]

    def role(node):
        return node.get("role", {}).get("value")

    found = {name: sum(1 for n in nodes if role(n) == name) for name in ("banner", "main")}
    headings = [(n.get("name", {}).get("value"),
                 next((p["value"]["value"] for p in n.get("properties", []) if p["name"] == "level"), None))
                for n in nodes if role(n) == "heading"]
    outline = json.loads(r.s.evaluate(PAGE_OUTLINE))
    if found != {"banner": 1, "main": 1} or headings != [(title, 1)]:
        r.fail(f"landmarks {found}, headings (name, level) {headings}; want one banner, one main and [({title!r}, 1)]")
    if outline["outside"] or outline["notInBar"] or not outline["screenInMain"] or len(outline["description"]) < 50:
        r.fail(f"the page's outline: {outline}")
