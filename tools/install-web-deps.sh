#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the web page needs, if any is missing: the
# compiler (emscripten), the browser its tests run in (chromium) and the
# DevTools client of the test driver (python3-websocket, for /usr/bin/python3).
# tools/install-deps.sh calls it, so tools/test.sh and CI have them too.
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" emscripten chromium python3-websocket
