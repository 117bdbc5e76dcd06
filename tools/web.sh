#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the web page (the same program compiled
# to WebAssembly with Debian's emscripten) into build/web/page, and serves
# it with the headers it needs at http://localhost:8080/.
#
#   tools/web.sh [--port N] [--build-only] [--build-dir DIR]
#
#   --port N        serve on port N instead of 8080
#   --build-only    build the page and stop (the tests and benchmarks do)
#   --build-dir DIR build in DIR (default build/web); the page is DIR/page
#
# The page is plain static files: docs/web.md says how to put it on any host.
set -euo pipefail
cd "$(dirname "$0")/.."

port=8080
serve=1
build=build/web
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="${2:?--port needs a number}"; shift 2 ;;
    --build-only) serve=0; shift ;;
    --build-dir) build="${2:?--build-dir needs a folder}"; shift 2 ;;
    *) echo "usage: tools/web.sh [--port N] [--build-only] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
[[ "$port" =~ ^[0-9]+$ ]] || { echo "web.sh: --port needs a number (got \"$port\")" >&2; exit 2; }

# cmake and the fonts for the build, emscripten and python3 for the page.
tools/install-deps.sh --build-only
tools/install-web-deps.sh
# Debian's emscripten runs its JavaScript optimiser under the system's node,
# which finds the acorn parser only here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6
echo "== build the page in $build"
mkdir -p "$build"
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGDS_WERROR=ON >"$build/configure.log" 2>&1 || {
  tail -n 30 "$build/configure.log"
  exit 1
}
cmake --build "$build" --target gdsedit_page -j"$jobs" >"$build/build.log" 2>&1 || {
  tail -n 30 "$build/build.log"
  exit 1
}
echo "== the page is in $build/page"
[ "$serve" -eq 1 ] || exit 0
exec /usr/bin/python3 tools/web_server.py "$build/page" --port "$port"
