#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs each for
# a bounded time, starting from its seed corpus in tests/fuzz/corpus/<name>.
# What the fuzzers find stays in the build folder: the grown corpus in
# corpus/<name>, a crashing input in artifacts/<name>/.
#
#   tools/fuzz.sh [SECONDS] [NAME...]
#   GDS_FUZZ_SECONDS  time per target when no SECONDS is given (default 25)
#   GDS_FUZZ_BUILD    build folder (default build/fuzz)
#
# Exits non-zero when a target crashes or finds a broken property, after
# saying where the input was saved and how to replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${GDS_FUZZ_SECONDS:-25}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(design_file fusemap design_text jedec)
build="${GDS_FUZZ_BUILD:-build/fuzz}"

for name in "${targets[@]}"; do
  if [ ! -d "tests/fuzz/corpus/$name" ]; then
    echo "fuzz.sh: no fuzz target \"$name\" (no tests/fuzz/corpus/$name)" >&2
    exit 2
  fi
done

echo "== build the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGDS_WERROR=ON \
  -DGDS_BUILD_FUZZ=ON -DGDS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

failed=()
for name in "${targets[@]}"; do
  binary="$build/tests/fuzz/fuzz_$name"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/fuzz_$name.log"
  mkdir -p "$corpus" "$artifacts"
  # A crash from an earlier run has been reported already.
  find "$artifacts" -type f -delete

  echo "== fuzz $name for ${seconds} s"
  # New inputs go to the first folder only: the seeds stay as they are.
  # -timeout: one input taking this long counts as a hang, and is kept.
  status=0
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  grep -E '^Done [0-9]+ runs' "$log" || true

  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "fuzz.sh: $name FAILED (exit status $status); from its log ($log):" >&2
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |runtime error' "$log" | head -n 5 >&2 || true
    saved=$(find "$artifacts" -type f | sort)
    if [ -n "$saved" ]; then
      while IFS= read -r input; do
        echo "fuzz.sh: the input was saved as $input" >&2
        echo "fuzz.sh: replay it with: $binary $input" >&2
      done <<<"$saved"
    else
      echo "fuzz.sh: no input was saved; see $log" >&2
    fi
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "== fuzzing FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing found nothing"
