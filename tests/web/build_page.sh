#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web tests' fixture: builds the page into $1/page with tools/web.sh,
# or skips (exit code 77) where the emscripten compiler is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if ! command -v emcmake >/dev/null || ! command -v em++ >/dev/null; then
  echo "SKIP: emscripten is not installed (tools/install-deps.sh installs it)"
  exit 77
fi
exec "$root/tools/web.sh" --build-only --build-dir "$1"
