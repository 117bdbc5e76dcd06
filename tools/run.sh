#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the editor and starts it in the current
# directory. Arguments go to the program ("M" for the monochrome scheme, a
# design file to open).
set -euo pipefail
caller="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
tools/install-deps.sh --build-only
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGDS_BUILD_TESTS=OFF -DGDS_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target gdsedit -j"$(nproc)"
cd "$caller"
exec "$repo/build/release/src/app/gdsedit" "$@"
