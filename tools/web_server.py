#!/usr/bin/python3
"""Serves the web page of gdsedit from one folder, with the headers it needs.

    tools/web_server.py FOLDER [--port N] [--bind ADDRESS] [--port-file PATH]

The program waits on shared memory, which browsers give only to a page that
is cross-origin isolated: every answer carries
Cross-Origin-Opener-Policy: same-origin and
Cross-Origin-Embedder-Policy: require-corp (and Cross-Origin-Resource-Policy:
same-origin for good measure). .wasm goes out as application/wasm, which
streaming compilation needs. --port 0 takes a free port; --port-file then
says which, once the server listens (for scripts and tests).
"""

import argparse
import functools
import http.server
import os
import sys

HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    # Each visit gets the page as built: a stale module beside a new
    # page.js would speak another layout of the shared memory.
    "Cache-Control": "no-cache",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
        ".css": "text/css",
    }

    def end_headers(self):
        for name, value in HEADERS.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if os.environ.get("GDS_WEB_LOG"):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port-file")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.folder, "index.html")):
        sys.exit(f"web_server.py: no index.html in {options.folder}: build the page first (tools/web.sh)")
    handler = functools.partial(Handler, directory=options.folder)
    try:
        server = http.server.ThreadingHTTPServer((options.bind, options.port), handler)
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
