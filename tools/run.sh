#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it in the folder
# you run this from, so that designs and screenshots land there. Arguments
# go to the program ("M" for the monochrome scheme).
set -euo pipefail
checkout="$(cd "$(dirname "$0")/.." && pwd)"
"$checkout/tools/install-deps.sh"
cmake -S "$checkout" -B "$checkout/build/release" -DCMAKE_BUILD_TYPE=Release -DGDS_BUILD_TESTS=OFF \
  -DGDS_BUILD_BENCH=OFF >/dev/null
cmake --build "$checkout/build/release" --target gdsedit -j"$(nproc)"
exec "$checkout/build/release/src/app/gdsedit" "$@"
