#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the benchmarks in Release, runs them all
# (the window ones on an X server of their own) and prints their figures as
# two tables, with the machine they came from: the benchmarks' own, and the
# real program measured from outside with both ways of showing its picture
# side by side. About eleven minutes.
#
# Exit code 1 when a goal was missed or a benchmark could not run; the
# table is printed either way. Each program's own output is kept in
# build/bench/results/.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
tools/install-deps.sh || exit 1
jobs="$(nproc)"
build=build/bench
results="$build/results"

echo "== build (Release) in $build"
# Warnings are not errors here: GCC 12 at -O3 reports a false -Wrestrict in
# std::string code; the test build (tools/test.sh) keeps -Werror.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGDS_BUILD_TESTS=OFF -DGDS_BUILD_BENCH=ON >/dev/null || exit 1
targets=(gdsedit gdsprog bench_gdsprog bench_gang bench_wait bench_read_sim bench_cables bench_idle graphics_bench ui_bench frame_bench bench_window
  bench_late_wake)
cmake --build "$build" --target "${targets[@]}" -j"$jobs" >"$build/build.log" 2>&1 || {
  tail -n 30 "$build/build.log"
  exit 1
}
rm -rf "$results"
mkdir -p "$results"
# The web page, for its benchmark in Chromium.
web_built=1
tools/web.sh --build-only --build-dir "$build/web-page" >"$build/web-build.log" 2>&1 || web_built=0

# --- the machine, and how busy it is besides us

cpu_model="$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
cores="$(grep -c '^processor' /proc/cpuinfo)"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# How many cores were busy on average between two samples of /proc/stat.
CpuTimes() { awk '/^cpu / { idle = $5 + $6; total = 0; for (i = 2; i <= 9; i++) total += $i; print total, idle }' /proc/stat; }
BusyCores() {  # TOTAL_BEFORE IDLE_BEFORE TOTAL_AFTER IDLE_AFTER
  awk -v t=$(($3 - $1)) -v i=$(($4 - $2)) -v n="$cores" 'BEGIN { if (t > 0) printf "%.1f", n * (t - i) / t; else print "?" }'
}
# The others' load first, for 3 s with nothing of ours running.
read -r total_0 idle_0 < <(CpuTimes)
sleep 3
read -r total_before idle_before < <(CpuTimes)
others_busy="$(BusyCores "$total_0" "$idle_0" "$total_before" "$idle_before")"
started_s=$SECONDS

# --- an X server of our own for the window benchmarks

work="$(mktemp -d "${TMPDIR:-/tmp}/gds-bench.XXXXXX")"
xvfb_pid=""
Cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap Cleanup EXIT
trap 'exit 130' INT TERM
# No window manager: the window sits where SDL puts it, and what XGetImage
# returns is what the program showed.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb gave no display"; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset XAUTHORITY
export SDL_AUDIODRIVER=dummy GDS_SCALE=1

# --- the benchmarks, one after the other

failed=()
# Run NAME COMMAND...: shows the program's own lines as they come.
Run() {
  local name="$1"
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$results/$name.txt" | grep -v '^|'
  local rc="${PIPESTATUS[0]}"
  [ "$rc" -eq 0 ] || failed+=("$name (exit code $rc)")
}

bench="$build/bench"
Run wait "$bench/bench_wait" 3000 --window
Run read_sim "$bench/bench_read_sim" 3
Run cables "$bench/bench_cables"
Run gdsprog "$bench/bench_gdsprog" "$build/src/app/cli/gdsprog" 3 1000
# Four stations at once, and a single program, quiet and with 30 busy
# processes, with real-time scheduling where it is granted and without.
Run gang "$bench/bench_gang" "$build/src/app/cli/gdsprog" 2 30
# The same waits on a machine whose timer wakes late: every sleep made to
# wake 300 us after its time (bench/late_wake.cpp), five times the spin
# margin the waits start with.
late=(env LD_PRELOAD="$PWD/$bench/libbench_late_wake.so" BENCH_LATE_WAKE_US=300)
Run wait_late "${late[@]}" "$bench/bench_wait" 3000
Run read_sim_late "${late[@]}" "$bench/bench_read_sim" 3
Run gdsprog_late "${late[@]}" "$bench/bench_gdsprog" "$build/src/app/cli/gdsprog" 3 0
Run idle "$bench/bench_idle" 2 3
Run graphics "$bench/graphics_bench"
Run ui "$bench/ui_bench"
Run frame "$bench/frame_bench"
window_runs=3
Run window "$bench/bench_window" "$build/src/app/gdsedit" --runs "$window_runs" --idle-s 10 --toggles 50 \
  --xserver-pid "$xvfb_pid"
if [ "$web_built" -eq 1 ]; then
  Run web /usr/bin/python3 bench/web_page.py "$build/web-page/page" --runs 3
else
  failed+=("web (the page did not build: $build/web-build.log)")
fi

read -r total_after idle_after < <(CpuTimes)
run_busy="$(BusyCores "$total_before" "$idle_before" "$total_after" "$idle_after")"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- the table

echo
echo "== figures"
echo
echo "Machine: $cpu_model, $cores cores; load average $load_before before the run, $load_after after."
echo "Busy cores on average: $others_busy of $cores in the 3 s before the run (other work only),"
echo "$run_busy of $cores during the $((SECONDS - started_s)) s of the run (the benchmarks included)."
echo
echo "| Figure | Median | Spread | Goal | Result | Benchmark |"
echo "|---|---|---|---|---|---|"
cat "$results"/{wait,read_sim,cables,gdsprog,gang,wait_late,read_sim_late,gdsprog_late,idle,web,ui,graphics,frame}.txt 2>/dev/null | grep '^| '
echo
echo "The real program from outside (bench_window), both ways of showing the picture side by side,"
echo "their runs taken in turn: median (min–max) over $window_runs runs of each."
echo
echo "| Figure | Window surface | Renderer (GDS_PRESENT=renderer) | Goal | Result |"
echo "|---|---|---|---|---|"
grep '^| ' "$results/window.txt" 2>/dev/null
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "Goals missed or benchmarks that could not run: ${failed[*]}"
  exit 1
fi
echo "All goals met."
