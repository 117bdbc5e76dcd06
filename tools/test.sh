#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks that the includes of src/ follow the
# layers, that every source file names its licence and that shellcheck
# finds nothing in the shell scripts, builds, and runs every test (unit
# tests, whole sessions on the headless platform, the monkey test, the
# real-window tests under Xvfb):
# once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then builds and checks the Debian package and
# runs the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs="$(nproc)"

echo "== the layers of src/"
tools/check-layers.sh

echo "== the licence line of every source file"
tools/check-spdx.sh

echo "== shellcheck on the shell scripts"
tools/check-shell.sh

echo "== build and test"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGDS_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== build and test under ASan and UBSan"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DGDS_WERROR=ON -DGDS_SANITIZE=ON -DGDS_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== the Debian package, built without its own tests (they ran above), and checked"
DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" tools/deb.sh

echo "== bounded fuzzing of the design-file loader, the fuse-map codec, the text form and the JEDEC reader"
tools/fuzz.sh "${GDS_FUZZ_SECONDS:-20}"

echo "== all tests passed"
