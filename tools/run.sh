#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it. Arguments go to
# the program ("M" for the monochrome scheme).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGDS_BUILD_TESTS=OFF -DGDS_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target gdsedit -j"$(nproc)"
exec build/release/src/app/gdsedit "$@"
