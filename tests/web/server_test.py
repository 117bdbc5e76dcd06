#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tools/web_server.py on a loopback port, against a made-up page folder:
what it serves and with which type and headers, what it refuses (links out
of the folder, listings, dot-files, FIFOs, malformed paths), that a client
whose request has not arrived whole within the timeout is dropped (silent,
or trickling a byte at a time), that connections beyond the bound get a 503
at once, and that nothing it met printed a traceback."""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "web_server.py")
IDLE_S = 2
MAX_CONNECTIONS = 4


def make_page(root):
    page = os.path.join(root, "page")
    os.makedirs(os.path.join(page, "sub"))
    os.makedirs(os.path.join(page, "withindex"))
    files = {
        "index.html": b"<!doctype html>home",
        "page.js": b"console.log(1)",
        "page.wasm": b"\0asm",
        "site.webmanifest": b"{}",
        "sw.js": b"self",
        "sub/a.css": b"body{}",
        "withindex/index.html": b"inner",
        ".secret": b"dot-file",
        "sub/.git": b"dot-file",
        "name with space.txt": b"spaced",
    }
    for name, data in files.items():
        with open(os.path.join(page, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "outside.txt"), "wb") as f:
        f.write(b"outside")
    os.symlink("/etc/passwd", os.path.join(page, "passwd"))
    os.symlink("../outside.txt", os.path.join(page, "out.txt"))
    os.symlink("/etc", os.path.join(page, "etc"))
    os.symlink("page.js", os.path.join(page, "alias.js"))
    os.symlink(".secret", os.path.join(page, "visible"))
    os.mkfifo(os.path.join(page, "fifo"))
    return page, files


def request(port, raw_path, method=b"GET"):
    """(status, headers, body) of one request sent byte for byte."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(method + b" " + raw_path + b" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def closed_by_server(s):
    """True once the server has closed `s` (or reset it); never waits."""
    if not select.select([s], [], [], 0)[0]:
        return False
    try:
        return s.recv(1) == b""
    except OSError:
        return True


def main():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL:", what, flush=True)

    with tempfile.TemporaryDirectory() as root:
        page, files = make_page(root)
        port_file = os.path.join(root, "port")
        log_path = os.path.join(root, "server.log")
        with open(log_path, "w") as log:
            server = subprocess.Popen([sys.executable, SERVER, page, "--port", "0", "--port-file", port_file,
                                       "--idle-timeout", str(IDLE_S), "--max-connections", str(MAX_CONNECTIONS)],
                                      stdout=subprocess.DEVNULL, stderr=log)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(port_file):
                if time.monotonic() > deadline or server.poll() is not None:
                    print("the server did not start:", open(log_path).read())
                    return 1
                time.sleep(0.05)
            port = int(open(port_file).read())

            # path, status, content type (for 200), body (for 200)
            cases = [
                (b"/", 200, "text/html; charset=utf-8", files["index.html"]),
                (b"/index.html", 200, "text/html; charset=utf-8", files["index.html"]),
                (b"/page.js", 200, "text/javascript", files["page.js"]),
                (b"/sw.js?v=2", 200, "text/javascript", files["sw.js"]),
                (b"/page.wasm", 200, "application/wasm", files["page.wasm"]),
                (b"/site.webmanifest", 200, "application/manifest+json", files["site.webmanifest"]),
                (b"/sub/a.css", 200, "text/css", files["sub/a.css"]),
                (b"/withindex/", 200, "text/html; charset=utf-8", files["withindex/index.html"]),
                (b"/name%20with%20space.txt", 200, "text/plain; charset=utf-8", files["name with space.txt"]),
                (b"/alias.js", 200, "text/javascript", files["page.js"]),  # a link that stays inside
                # links out of the folder, in any spelling
                (b"/passwd", 404, None, None),
                (b"/out.txt", 404, None, None),
                (b"/etc/passwd", 404, None, None),
                (b"/etc/", 404, None, None),
                # no listings, no dot-files (nor a link to one), no FIFO
                (b"/sub/", 404, None, None),
                (b"/sub", 404, None, None),
                (b"/.secret", 404, None, None),
                (b"/sub/.git", 404, None, None),
                (b"/%2esecret", 404, None, None),
                (b"/visible", 404, None, None),
                (b"/fifo", 404, None, None),
                (b"/missing.js", 404, None, None),
                # malformed paths
                (b"/%00", 400, None, None),
                (b"/page.js%00.html", 400, None, None),
                (b"/%zz", 400, None, None),
                (b"/%", 400, None, None),
                (b"/%ff", 400, None, None),  # not UTF-8
                (b"/\xff", 400, None, None),  # never escaped
                (b"/../outside.txt", 400, None, None),
                (b"/sub/../../outside.txt", 400, None, None),
                (b"/%2e%2e/outside.txt", 400, None, None),
                (b"/a%2fb", 400, None, None),
                (b"/a%5c..%5coutside.txt", 400, None, None),
                (b"/%1b]0;x%07", 400, None, None),
                (b"http://localhost/page.js", 400, None, None),
            ]
            for path, status, content_type, body in cases:
                got_status, headers, got_body = request(port, path)
                what = f"GET {path!r}"
                check(got_status == status, f"{what}: status {got_status}, expected {status}")
                check(headers.get("cross-origin-opener-policy") == "same-origin", f"{what}: COOP header")
                check(headers.get("cross-origin-embedder-policy") == "require-corp", f"{what}: COEP header")
                if status == 200:
                    check(headers.get("content-type") == content_type,
                          f"{what}: type {headers.get('content-type')}, expected {content_type}")
                    check(got_body == body, f"{what}: body {got_body[:40]!r}")
                else:
                    check(b"root:" not in got_body and b"outside" not in got_body and b"dot-file" not in got_body,
                          f"{what}: leaked {got_body[:40]!r}")
            status, headers, body = request(port, b"/page.js", b"HEAD")
            check(status == 200 and body == b"" and headers.get("content-length") == str(len(files["page.js"])),
                  "HEAD /page.js")
            check(request(port, b"/page.js", b"POST")[0] == 501, "POST is not served")

            # Silent clients fill every slot; the next is told 503 at once,
            # and once they are dropped for idling, a request is served.
            idle = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(MAX_CONNECTIONS)]
            time.sleep(0.2)
            started = time.monotonic()
            status = request(port, b"/page.js")[0]
            check(status == 503, f"a connection beyond the bound: status {status}")
            check(time.monotonic() - started < IDLE_S, "the 503 came at once")
            for s in idle:
                s.settimeout(IDLE_S * 5)
                try:
                    closed = s.recv(1) == b""
                except OSError:
                    closed = True
                check(closed, "an idle connection was dropped")
                s.close()
            time.sleep(0.2)
            check(request(port, b"/page.js")[0] == 200, "served again once the idle clients were dropped")

            # Clients that trickle their request a byte at a time never go
            # silent, but the request must arrive whole within the timeout
            # of the connection: they are dropped then, and a visitor who
            # comes after is served.
            started = time.monotonic()
            tricklers = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(MAX_CONNECTIONS)]
            for s in tricklers:
                s.sendall(b"GET /page.js HTTP/1.1\r\nX-Slow: ")
            status = request(port, b"/page.js")[0]
            check(status == 503, f"the tricklers hold every slot: status {status}")
            dropped_at = {}
            while len(dropped_at) < len(tricklers) and time.monotonic() < started + IDLE_S * 5:
                for s in tricklers:
                    if s in dropped_at:
                        continue
                    if closed_by_server(s):
                        dropped_at[s] = time.monotonic()
                        continue
                    try:
                        s.sendall(b"x")
                    except OSError:
                        dropped_at[s] = time.monotonic()
                time.sleep(IDLE_S / 8)
            check(len(dropped_at) == len(tricklers), f"{len(tricklers) - len(dropped_at)} tricklers kept their slot")
            check(all(at >= started + IDLE_S for at in dropped_at.values()), "a trickler was dropped before the timeout")
            status = request(port, b"/page.js")[0]
            check(status == 200, f"a visitor after the tricklers: status {status}")
            for s in tricklers:
                s.close()

            check(server.poll() is None, "the server is still running")
        finally:
            server.terminate()
            server.wait(10)
        log = open(log_path).read()
        check("Traceback" not in log, "no traceback in the server's output:\n" + log)

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
