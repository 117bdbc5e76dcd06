# SPDX-License-Identifier: GPL-3.0-or-later
"""A small driver for the web page: Debian's chromium, headless, steered
through its DevTools protocol over a WebSocket (python3-websocket), with our
static server in front of the page. Nothing here downloads a browser.

    with Session(page_dir, work_dir) as s:
        s.open("?GDS_CABLE=none")
        s.wait_for("gdsPage.frames > 0")
        s.click(60, 415)              # canvas pixels
        s.canvas_png("shot.png")      # what the page painted, 640x480

Chromium is found as $GDS_CHROMIUM, else chromium on PATH. It gets
--no-sandbox only when we run as root (it will not start as root without),
and the flags that keep it off the network (the machine has none).
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import time
import urllib.request

try:
    import websocket  # python3-websocket
except ImportError:  # the caller turns this into a skip
    websocket = None

SKIP = 77


class Skip(Exception):
    """The page cannot be tested here; the message says why."""


class Failure(Exception):
    pass


def find_chromium():
    named = os.environ.get("GDS_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def check_tools(page_dir):
    if websocket is None:
        raise Skip("python3-websocket is not installed for /usr/bin/python3 (tools/install-deps.sh installs it)")
    if find_chromium() is None:
        raise Skip("chromium is not installed (tools/install-deps.sh installs it)")
    if not os.path.isfile(os.path.join(page_dir, "gdsedit.wasm")):
        raise Skip(f"the page is not built in {page_dir} (emscripten missing? tools/web.sh --build-only builds it)")


def _wait_file(path, seconds, process=None, what="file"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path) as f:
                text = f.read()
            if "\n" in text:  # the first line is whole
                return text
        if process is not None and process.poll() is not None:
            raise Failure(f"the {what} process ended with exit code {process.returncode}")
        time.sleep(0.02)
    raise Failure(f"no {what} within {seconds} s")


class Session:
    def __init__(self, page_dir, work_dir, window=(1000, 760), server_dir=None):
        check_tools(page_dir)
        self.page_dir = page_dir
        self.work = work_dir
        self.window = window
        self.server_dir = server_dir or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
        self.server = None
        self.browser = None
        self.ws = None
        self.next_id = 0
        self.events = []
        self.dialogs = []  # the types of the JavaScript dialogs the page opened
        self.base_url = None

    # --- start and stop

    def __enter__(self):
        try:
            self._start_server()
            self._start_browser()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start_server(self):
        port_file = os.path.join(self.work, "server.port")
        if os.path.exists(port_file):
            os.remove(port_file)  # the port of an earlier server
        self.server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(self.server_dir, "web_server.py"), self.page_dir, "--port", "0",
             "--port-file", port_file],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "server.log"), "w"))
        port = int(_wait_file(port_file, 10, self.server, "web server").strip())
        self.base_url = f"http://127.0.0.1:{port}/"

    def _start_browser(self):
        profile = os.path.join(self.work, "profile")
        shutil.rmtree(profile, ignore_errors=True)  # a new, empty profile every time
        os.makedirs(profile)
        args = [find_chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                f"--user-data-dir={profile}", "--remote-debugging-port=0",
                f"--window-size={self.window[0]},{self.window[1]}", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.browser = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "chromium.log"), "w"),
                                        start_new_session=True)
        # Chromium writes the port it took and the browser's path here.
        active = _wait_file(os.path.join(profile, "DevToolsActivePort"), 30, self.browser, "browser")
        port = int(active.splitlines()[0])
        deadline = time.monotonic() + 10
        while True:
            try:
                # Straight to the browser, whatever proxy the environment names.
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open(f"http://127.0.0.1:{port}/json/list", timeout=5) as answer:
                    targets = json.load(answer)
                pages = [t for t in targets if t.get("type") == "page"]
                if pages:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise Failure("the browser shows no page target")
            time.sleep(0.05)
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], suppress_origin=True, timeout=60)
        self.call("Page.enable")
        self.call("Runtime.enable")

    def stop_server(self):
        """The server goes away: the page must live on what it keeps."""
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=10)
        self.server = None

    def close(self):
        if self.ws is not None:
            try:
                self.ws.close()
            except OSError:
                pass
            self.ws = None
        for process in (self.browser, self.server):
            if process is None or process.poll() is not None:
                continue
            try:
                # The browser's helpers are in its own process group.
                if process is self.browser:
                    os.killpg(process.pid, signal.SIGTERM)
                else:
                    process.terminate()
                process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                process.kill()
                process.wait()
        self.browser = self.server = None

    # --- the protocol

    def call(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        try:
            self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
            while True:
                message = json.loads(self.ws.recv())
                if message.get("id") == my_id:
                    if "error" in message:
                        raise Failure(f"{method}: {message['error'].get('message')}")
                    return message.get("result", {})
                if message.get("method") == "Page.javascriptDialogOpening":
                    # Leaving a page with something to lose asks first
                    # (beforeunload): a script says yes, and notes it.
                    self.dialogs.append(message["params"].get("type"))
                    self.next_id += 1
                    self.ws.send(json.dumps({"id": self.next_id, "method": "Page.handleJavaScriptDialog",
                                             "params": {"accept": True}}))
                elif "method" in message:
                    self.events.append(message)
        except (websocket.WebSocketException, OSError) as error:
            raise Failure(f"{method}: the browser does not answer ({error})") from error

    def evaluate(self, expression, gesture=False):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True,
                           userGesture=gesture)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise Failure(f"in the page: {text} (evaluating {expression[:80]})")
        return result.get("result", {}).get("value")

    def add_script(self, source):
        """Runs SOURCE in every document the page loads from now on, first."""
        self.call("Page.addScriptToEvaluateOnNewDocument", source=source)

    def open(self, query=""):
        self.call("Page.navigate", url=self.base_url + query)
        self.wait_for("document.readyState === 'complete' && !!self.gdsPage", 20, "the page to load")

    def wait_for(self, expression, seconds=10, what=None):
        deadline = time.monotonic() + seconds
        while True:
            try:
                value = self.evaluate(expression)
            except Failure:
                # The page reloading itself (a new version taking over)
                # has no context for a moment.
                if time.monotonic() > deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                status = self.evaluate("document.getElementById('status').textContent")
                raise Failure(f"not seen within {seconds} s: {what or expression}; page status: {status!r}")
            time.sleep(0.02)

    # --- what the user does, in canvas pixels

    def canvas_box(self):
        return self.evaluate("(() => { const b = document.getElementById('screen').getBoundingClientRect();"
                             " return [b.left, b.top, b.width, b.height]; })()")

    def page_point(self, x, y):
        left, top, width, height = self.canvas_box()
        return left + (x + 0.5) * width / 640, top + (y + 0.5) * height / 480

    def move(self, x, y):
        px, py = self.page_point(x, y)
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=px, y=py)

    def click(self, x, y, button="left"):
        px, py = self.page_point(x, y)
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=px, y=py)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=px, y=py, button=button, clickCount=1)

    # The sessions' key names: (key, code, Windows key code, text).
    NAMED_KEYS = {
        "Enter": ("Enter", "Enter", 13, ""), "Backspace": ("Backspace", "Backspace", 8, ""),
        "Escape": ("Escape", "Escape", 27, ""), "Tab": ("Tab", "Tab", 9, ""),
        "Up": ("ArrowUp", "ArrowUp", 38, ""), "Down": ("ArrowDown", "ArrowDown", 40, ""),
        "Left": ("ArrowLeft", "ArrowLeft", 37, ""), "Right": ("ArrowRight", "ArrowRight", 39, ""),
        "Home": ("Home", "Home", 36, ""), "End": ("End", "End", 35, ""), "Delete": ("Delete", "Delete", 46, ""),
        "space": (" ", "Space", 32, " "),
        **{f"F{n}": (f"F{n}", f"F{n}", 111 + n, "") for n in range(1, 13)},
    }
    MODIFIERS = {"alt": 1, "ctrl": 2, "meta": 4, "shift": 8}

    def key(self, spec):
        """One key as the sessions name it: Enter, shift+Tab, ctrl+z, F1."""
        *mods, name = spec.split("+") if spec != "+" else ["+"]
        modifiers = 0
        for mod in mods:
            modifiers |= self.MODIFIERS[mod]
        if name in self.NAMED_KEYS:
            key, code, vk, text = self.NAMED_KEYS[name]
        elif len(name) == 1:
            key, text = name, name
            code = f"Key{name.upper()}" if name.isalpha() else (f"Digit{name}" if name.isdigit() else "")
            vk = ord(name.upper()) if name.isalnum() else 0
        else:
            raise Failure(f"no key named {spec}")
        if modifiers & (self.MODIFIERS["ctrl"] | self.MODIFIERS["alt"]):
            text = ""
        if modifiers & self.MODIFIERS["shift"] and len(key) == 1:
            key = key.upper()
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=vk,
                  modifiers=modifiers)

    def type(self, text):
        for ch in text:
            code = f"Key{ch.upper()}" if ch.isalpha() else (f"Digit{ch}" if ch.isdigit() else "")
            self.call("Input.dispatchKeyEvent", type="keyDown", key=ch, text=ch, code=code)
            self.call("Input.dispatchKeyEvent", type="keyUp", key=ch, code=code)

    def set_input_files(self, selector, paths):
        """Puts files into a file input, as the user's choice would."""
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        self.call("DOM.setFileInputFiles", files=[os.path.abspath(p) for p in paths], nodeId=node)

    def allow_downloads(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=os.path.abspath(folder))

    # --- what the page shows

    def canvas_png(self, path):
        """The canvas as painted, 640x480, as a PNG file."""
        url = self.evaluate("document.getElementById('screen').toDataURL('image/png')")
        with open(path, "wb") as f:
            f.write(base64.b64decode(url.split(",", 1)[1]))
        return path

    def screenshot(self, path, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = {"x": clip[0], "y": clip[1], "width": clip[2], "height": clip[3], "scale": 1}
        data = self.call("Page.captureScreenshot", **params)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path
