#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves the web page of gdsedit from one folder, with the headers it needs.

    tools/web_server.py FOLDER [--port N] [--bind ADDRESS] [--port-file PATH]
                        [--idle-timeout S] [--max-connections N]

The program waits on shared memory, which browsers give only to a page that
is cross-origin isolated: every answer carries
Cross-Origin-Opener-Policy: same-origin and
Cross-Origin-Embedder-Policy: require-corp (and Cross-Origin-Resource-Policy:
same-origin for good measure). .wasm goes out as application/wasm, which
streaming compilation needs. --port 0 takes a free port; --port-file then
says which, once the server listens (for scripts and tests).

Only the page's own files go out: regular files inside FOLDER once every
symbolic link is resolved, never a listing of a folder (a folder's
index.html stands for it), never a name starting with a dot. A path that is
not a clean one (bad %-escapes, a NUL, "..", bytes that are not UTF-8) is a
400. A client whose request has not arrived whole within --idle-timeout of
its connection is dropped, whether it went silent or sends a byte now and
then, and only so many are served at once; the rest get a 503 at once.
"""

import argparse
import http.server
import io
import os
import socket
import sys
import threading
import time
import urllib.parse

HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    # Each visit gets the page as built: a stale module beside a new
    # page.js would speak another layout of the shared memory.
    "Cache-Control": "no-cache",
}

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".wasm": "application/wasm",
    ".css": "text/css",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".txt": "text/plain; charset=utf-8",
    ".gds": "application/octet-stream",
}

# A client whose request has not arrived whole this long after it
# connected is dropped, so that slow sockets cannot hold threads for ever;
# each write of the answer may wait as long.
IDLE_TIMEOUT_S = 10
# Connections served at once; one more is answered 503 and closed.
MAX_CONNECTIONS = 32
CHUNK = 64 * 1024


class BadPath(Exception):
    pass


def clean_parts(raw_path):
    """The path's parts, decoded; BadPath for anything but a clean path."""
    path = raw_path.split("?", 1)[0].split("#", 1)[0]
    # The request line arrives as Latin-1: anything outside printable ASCII
    # was never escaped, as a path must be.
    if not path.startswith("/") or any(ord(c) <= 0x20 or ord(c) >= 0x7F for c in path):
        raise BadPath
    parts = []
    for raw in path.split("/")[1:]:
        # unquote would keep a % that starts no escape as it is.
        if not _escapes_ok(raw):
            raise BadPath
        try:
            part = urllib.parse.unquote(raw, encoding="utf-8", errors="strict")
        except UnicodeDecodeError:
            raise BadPath from None
        if "\0" in part or "/" in part or "\\" in part or part in ("..", "."):
            raise BadPath
        if any(ord(c) < 0x20 or ord(c) == 0x7F for c in part):
            raise BadPath
        parts.append(part)
    return parts


def _escapes_ok(raw):
    i = raw.find("%")
    while i >= 0:
        pair = raw[i + 1:i + 3]
        if len(pair) != 2 or any(c not in "0123456789abcdefABCDEF" for c in pair):
            return False
        i = raw.find("%", i + 3)
    return True


class DeadlineReader(io.RawIOBase):
    """A socket's bytes, each read waiting only for what is left of the
    time the whole request has: a client trickling a byte at a time cannot
    stretch it."""

    def __init__(self, connection, seconds):
        super().__init__()
        self.connection = connection
        self.deadline = time.monotonic() + seconds

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request did not arrive in time")
        self.connection.settimeout(left)
        return self.connection.recv_into(buffer)


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""  # the page folder, resolved; set by main()
    timeout = IDLE_TIMEOUT_S
    server_version = "gdsedit-page"
    sys_version = ""

    def setup(self):
        super().setup()
        # Counted from here, as the connection is taken: one request is
        # served per connection (HTTP/1.0), so this is the whole request's.
        buffered = self.rfile
        self.rfile = io.BufferedReader(DeadlineReader(self.connection, self.timeout))
        buffered.close()

    def parse_request(self):
        parsed = super().parse_request()
        # The request is in: the answer's writes each get the timeout.
        self.connection.settimeout(self.timeout)
        return parsed

    def end_headers(self):
        for name, value in HEADERS.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if os.environ.get("GDS_WEB_LOG"):
            super().log_message(format, *args)

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def fail(self, code):
        body = f"{code} {http.HTTPStatus(code).phrase}\n".encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def resolve(self):
        """The file to send, opened, with its size; or the status to answer."""
        try:
            parts = clean_parts(self.path)
        except BadPath:
            return None, 400
        if any(part.startswith(".") for part in parts):
            return None, 404
        candidate = os.path.join(self.root, *parts)
        if os.path.isdir(candidate):
            candidate = os.path.join(candidate, "index.html")
        real = os.path.realpath(candidate)
        if os.path.commonpath([real, self.root]) != self.root:
            return None, 404
        # A link inside the folder to a dot-file is no way round the rule.
        if any(part.startswith(".") for part in os.path.relpath(real, self.root).split(os.sep)):
            return None, 404
        try:
            fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_NOCTTY", 0))
        except OSError:
            return None, 404
        info = os.fstat(fd)
        if not (info.st_mode & 0o170000) == 0o100000:  # a regular file, nothing else
            os.close(fd)
            return None, 404
        return (fd, info.st_size, os.path.splitext(real)[1].lower()), 200

    def answer(self, send_body):
        found, code = self.resolve()
        if found is None:
            self.fail(code)
            return
        fd, size, extension = found
        with os.fdopen(fd, "rb") as f:
            self.send_response(200)
            self.send_header("Content-Type", TYPES.get(extension, "application/octet-stream"))
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if not send_body:
                return
            left = size
            while left > 0:
                chunk = f.read(min(CHUNK, left))
                if not chunk:
                    break
                self.wfile.write(chunk)
                left -= len(chunk)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, max_connections=MAX_CONNECTIONS):
        super().__init__(address, handler)
        self.slots = threading.BoundedSemaphore(max_connections)

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            try:
                request.settimeout(1)
                request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        # The slot is given back before the connection is closed: a client
        # that sees the close and connects again at once must find it free,
        # however late this thread runs on a busy machine.
        try:
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.slots.release()
            self.shutdown_request(request)

    def handle_error(self, request, client_address):
        # A client that went away or timed out is no news; anything else is
        # one line, never a traceback.
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, socket.timeout, TimeoutError)):
            return
        if os.environ.get("GDS_WEB_LOG"):
            print(f"web_server.py: {client_address[0]}: {error!r}", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port-file")
    parser.add_argument("--idle-timeout", type=float, default=IDLE_TIMEOUT_S)
    parser.add_argument("--max-connections", type=int, default=MAX_CONNECTIONS)
    options = parser.parse_args()
    if options.idle_timeout <= 0 or options.max_connections < 1:
        sys.exit("web_server.py: --idle-timeout and --max-connections must be positive")
    if not os.path.isfile(os.path.join(options.folder, "index.html")):
        sys.exit(f"web_server.py: no index.html in {options.folder}: build the page first (tools/web.sh)")
    Handler.root = os.path.realpath(options.folder)
    Handler.timeout = options.idle_timeout
    try:
        server = Server((options.bind, options.port), Handler, max_connections=options.max_connections)
    except OSError as error:
        sys.exit(f"web_server.py: cannot listen on {options.bind}:{options.port}: {error.strerror}")
    port = server.server_address[1]
    if options.port_file:
        with open(options.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(options.port_file + ".tmp", options.port_file)
    print(f"Serving {options.folder} at http://localhost:{port}/ (Ctrl+C ends)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
