# SPDX-License-Identifier: GPL-3.0-or-later
# The real-window harness, sourced by sessions.sh: its own X server, the
# program in a fresh directory, clicks and keys with xdotool, and the screen
# judged from the program's own screenshots (PrintScreen).
#
# Every wait polls what the program shows, with a deadline; a test that
# stalls ends at the session's hard limit. Whatever happens, the program and
# the X server are ended on exit, by the ids this script recorded.
#
# Set by the caller (CMake passes them to CTest):
#   GDS_E2E_PROGRAM     the gdsedit to run
#   GDS_E2E_POINTS      the screen's points and regions, made from the
#                       layout module at build time (screen_points.cpp)
#   GDS_E2E_PNGCMP      the screenshot comparer
#   GDS_E2E_WMCLOSE     the close-button helper
#   GDS_E2E_WINCHECK    the helper that checks the window's own pixels
#   GDS_E2E_REF_DIR     the reference screenshots and files
#   GDS_E2E_FAILED_DIR  where the actual screens of failed checks are saved
#   GDS_E2E_START_REF   the unit tests' reference of the first screen
#   GDS_E2E_HELP_REF    the unit tests' reference of the help screen
#   GDS_E2E_LIMIT_S     the session's hard limit in seconds (default 60)
#   GDS_E2E_SANITIZED   1 when the program is built with the sanitizers
#   GDS_E2E_PRESENT     GDS_PRESENT for the program (empty: its default)
#
# Its constants and state are read by the script that sources it.
# shellcheck shell=bash disable=SC2034

set -uo pipefail

readonly kTitle='Vantrel Editor/Prog.'
readonly kSkipCode=77

# The screen's points by name ("button Read", "crossing 11 0 10", "region
# MESSAGE_BAR"), as the layout module places them: "X Y", or "X1 Y1 X2 Y2"
# for a region (inclusive).
declare -A kPoints=()
LoadPoints() {
  local line
  [ -r "${GDS_E2E_POINTS:-}" ] || { echo "GDS_E2E_POINTS does not name the screen's points: ${GDS_E2E_POINTS:-}" >&2; exit 1; }
  while IFS= read -r line; do
    [[ "$line" == *" = "* ]] && kPoints["${line% = *}"]="${line#* = }"
  done <"$GDS_E2E_POINTS"
}
LoadPoints
# The parts of the screen that the checks single out.
read -r -a kMessageBar <<<"${kPoints[region MESSAGE_BAR]}"
read -r -a kCableLine <<<"${kPoints[region CABLE_LINE]}"   # third line of the title
read -r -a kStatusLine <<<"${kPoints[region STATUS_LINE]}"
readonly kMessageBar kCableLine kStatusLine

session="${1:-}"
work=""
run_dir=""
xvfb_pid=""
program_pid=""
watchdog_pid=""
window=""
step="starting"
last_shot=""
checkpoint=""     # set by Begin
shot_count=0      # "Screen saved as" lines seen in this run's stderr
missing_refs=()
program_rc=""
run_files=()      # copied into the program's fresh directory by StartProgram

# --- reporting and cleanup

log() { printf '[%s] %s\n' "$session" "$*"; }

ShowProgramOutput() {
  [ -n "$run_dir" ] || return 0
  if [ -s "$work/stdout" ]; then
    printf -- '--- program stdout (last lines):\n'
    tail -n 15 "$work/stdout"
  fi
  # The screenshot lines are the harness's own doing.
  if grep -qv '^Screen saved as ' "$work/stderr" 2>/dev/null; then
    printf -- '--- program stderr (last lines, screenshot lines left out):\n'
    grep -v '^Screen saved as ' "$work/stderr" | tail -n 15
  fi
}

fail() {
  printf '[%s] FAIL while %s:\n  %s\n' "$session" "$step" "$*" >&2
  ShowProgramOutput >&2
  exit 1
}

Cleanup() {
  local rc=$?
  trap - EXIT TERM INT
  [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "$work" ] && rm -rf "$work"
  exit "$rc"
}

OnWatchdog() { fail "the session's hard limit of ${GDS_E2E_LIMIT_S:-60} s ran out"; }

NowMs() { date +%s%3N; }

# --- set-up

# Begin [WIDTHxHEIGHT]: checks the tools, makes the scratch directory,
# starts the watchdog and the X server (640x480 unless given).
Begin() {
  local screen="${1:-640x480}"
  local tool
  for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      log "SKIP: $tool is not installed (tools/install-deps.sh installs it)"
      exit "$kSkipCode"
    fi
  done
  local setting
  for setting in GDS_E2E_PROGRAM GDS_E2E_PNGCMP GDS_E2E_WMCLOSE GDS_E2E_WINCHECK GDS_E2E_REF_DIR \
    GDS_E2E_START_REF GDS_E2E_HELP_REF GDS_E2E_FAILED_DIR; do
    [ -n "${!setting:-}" ] || { echo "$setting is not set: run the sessions through CTest" >&2; exit 2; }
  done
  for tool in "$GDS_E2E_PROGRAM" "$GDS_E2E_PNGCMP" "$GDS_E2E_WMCLOSE" "$GDS_E2E_WINCHECK"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
  done
  trap Cleanup EXIT
  trap OnWatchdog TERM
  trap 'fail "interrupted"' INT
  work="$(mktemp -d "${TMPDIR:-/tmp}/gds-e2e-$session.XXXXXX")"
  mkdir -p "$work/home" "$work/runtime" "$work/shots"
  checkpoint="$work/shots/checkpoint.png"
  chmod 700 "$work/runtime"
  # The watchdog ends its sleep when it is ended itself, so nothing of it
  # outlives the session.
  local script_pid=$$
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "${GDS_E2E_LIMIT_S:-60}" &
    sleeper=$!
    wait "$sleeper" && kill -TERM "$script_pid"
  ) 2>/dev/null &
  watchdog_pid=$!

  # Xvfb picks a free display and writes its number once it accepts clients.
  step="starting the X server"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local deadline=$(( $(NowMs) + 10000 ))
  until [ -s "$work/display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -n 3 "$work/xvfb.log")"
    [ "$(NowMs)" -lt "$deadline" ] || fail "Xvfb gave no display within 10 s"
    sleep 0.02
  done
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  unset XAUTHORITY
}

# StartProgram [VAR=VALUE...] [-- PARAMETER...]: starts the program in a
# fresh directory holding copies of run_files (with keep_run_dir set: in the
# directory of the last run, as it left it), with a private HOME, the given
# settings and command-line parameters, and waits for its window.
keep_run_dir=""
StartProgram() {
  local -a settings=() parameters=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    settings+=("$1")
    shift
  done
  [ "${1:-}" = "--" ] && shift
  parameters=("$@")
  run_dir="$work/run"
  rm -rf "$work/stdout" "$work/stderr"
  [ -n "$keep_run_dir" ] || rm -rf "$run_dir"
  mkdir -p "$run_dir"
  local file
  for file in "${run_files[@]}"; do cp "$file" "$run_dir/" || fail "cannot copy $file"; done
  shot_count=0
  program_rc=""
  step="starting the program"
  # Under the sanitizers the program keeps its memory checks, but not the
  # leak check at exit: under a real X server Mesa's GL driver and D-Bus
  # leave allocations behind, and the driver is unloaded before the check,
  # so they cannot even be suppressed by name. The unit tests check our own
  # code for leaks on the headless platform.
  local sanitizer_options="${ASAN_OPTIONS:-}"
  [ "${GDS_E2E_SANITIZED:-0}" = 1 ] && sanitizer_options="${sanitizer_options:+$sanitizer_options:}detect_leaks=0"
  (
    cd "$run_dir" || exit 1
    exec env -u GDS_CABLE -u GDS_SIM_CHIP -u GDS_SIM_FILE -u GDS_TRACE -u GDS_PARPORT0 \
      -u GDS_PARPORT1 -u GDS_PARPORT2 -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
      HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy GDS_SCALE=1 \
      GDS_PRESENT="${GDS_E2E_PRESENT:-}" ASAN_OPTIONS="$sanitizer_options" \
      "${settings[@]}" "$GDS_E2E_PROGRAM" "${parameters[@]}" >"$work/stdout" 2>"$work/stderr"
  ) &
  program_pid=$!
  step="waiting for the program's window"
  local deadline=$(( $(NowMs) + 10000 ))
  window=""
  while [ -z "$window" ]; do
    ProgramAlive || fail "the program ended before its window appeared (exit code $program_rc)"
    [ "$(NowMs)" -lt "$deadline" ] || fail "no window named \"$kTitle\" within 10 s"
    # The title names the design file, if any, before the program's own.
    # Only a mapped window is the program's own for good: the program keeps
    # its window unmapped while the native window may still be replaced.
    window="$(xdotool search --onlyvisible --name "${kTitle//./\\.}\$" 2>/dev/null | head -n 1)"
    [ -n "$window" ] || sleep 0.05
  done
}

ProgramAlive() {
  [ -n "$program_rc" ] && return 1
  kill -0 "$program_pid" 2>/dev/null && return 0
  wait "$program_pid"
  program_rc=$?
  return 1
}

# --- looking at the screen

# Shot: a PrintScreen; sets last_shot to the PNG. The program names it
# gdsedit-N.png in its directory; it is moved out at once, so the next one
# takes the same name again, and the count of "Screen saved as" lines says
# when the program has written it.
Shot() {
  xdotool key --window "$window" Print 2>/dev/null
  local deadline=$(( $(NowMs) + 5000 )) seen
  for (( ;; )); do
    seen="$(grep -c '^Screen saved as ' "$work/stderr" 2>/dev/null)"
    seen="${seen:-0}"
    [ "$seen" -gt "$shot_count" ] && break
    ProgramAlive || fail "the program ended (exit code $program_rc)"
    [ "$(NowMs)" -lt "$deadline" ] || fail "PrintScreen saved nothing within 5 s: the window does not respond"
    sleep 0.005
  done
  shot_count="$seen"
  local name
  name="$(grep '^Screen saved as ' "$work/stderr" | tail -n 1)"
  name="${name#Screen saved as }"
  [ -f "$run_dir/$name" ] || fail "the program reported $name, which is not in its directory"
  local target="$work/shots/shot-$(( shot_count % 4 )).png"
  mv -f "$run_dir/$name" "$target"
  last_shot="$target"
}

# Same [PNGCMP OPTIONS] A B: quiet comparison.
Same() { "$GDS_E2E_PNGCMP" "$@" >/dev/null 2>&1; }

# A reference that is not there yet is written from the screen once it has
# left the previous checkpoint's picture (in what the options compare) and
# settled (two screenshots 0.3 s apart alike); the session then fails at its
# end, so that every missing one of a session is written in one run.
WriteMissingReference() {
  local ref="$1" previous="$work/shots/settle.png"
  shift
  local deadline=$(( $(NowMs) + 15000 ))
  for (( ;; )); do
    Shot
    [ "$(NowMs)" -lt "$deadline" ] || break
    if [ -f "$checkpoint" ] && Same "$@" "$checkpoint" "$last_shot"; then
      sleep 0.05
      continue
    fi
    cp -f "$last_shot" "$previous"
    sleep 0.3
    Shot
    Same "$previous" "$last_shot" && break
  done
  mkdir -p "$(dirname "$ref")"
  cp "$last_shot" "$ref"
  Checkpoint
  missing_refs+=("$ref")
  log "reference $(basename "$ref") was missing: written from the screen; look at it before keeping it"
}

# The screen last matched, from which the next missing reference must differ.
Checkpoint() { cp -f "$last_shot" "$checkpoint"; }

# ExpectScreen NAME [TIMEOUT_S [PNGCMP OPTIONS...]]: waits until a
# screenshot matches the reference NAME.png, comparing what the options
# select. On a time-out the last screenshot is kept as the failure's
# evidence, beside the differences.
ExpectScreen() {
  local name="$1" timeout_s="${2:-5}"
  shift $(( $# >= 2 ? 2 : 1 ))
  local ref="$GDS_E2E_REF_DIR/$name.png"
  step="waiting for the screen $name${*:+ (compared with $*)}"
  if [ ! -f "$ref" ]; then
    WriteMissingReference "$ref" "$@"
    return 0
  fi
  local deadline=$(( $(NowMs) + timeout_s * 1000 ))
  for (( ;; )); do
    Shot
    if Same "$@" "$last_shot" "$ref"; then
      Checkpoint
      return 0
    fi
    if [ "$(NowMs)" -ge "$deadline" ]; then
      mkdir -p "$GDS_E2E_FAILED_DIR/$session"
      local kept="$GDS_E2E_FAILED_DIR/$session/$name.png"
      cp "$last_shot" "$kept"
      fail "not seen within $timeout_s s; last screenshot kept as $kept; against $ref:
$("$GDS_E2E_PNGCMP" "$@" "$last_shot" "$ref" 2>&1 | tail -n 4)"
    fi
    sleep 0.02
  done
}

# ExpectBar NAME [TIMEOUT_S]: as ExpectScreen, judging only the message bar.
ExpectBar() { ExpectScreen "$1" "${2:-5}" --only "${kMessageBar[@]}"; }

# ExpectUnitReference REF WHAT [PNGCMP OPTIONS...]: the screen against a
# reference of the unit tests (REF, a path), which never changes here.
ExpectUnitReference() {
  local ref="$1" what="$2"
  shift 2
  step="waiting for the $what ($ref${*:+, compared with $*})"
  local deadline=$(( $(NowMs) + 10000 ))
  for (( ;; )); do
    Shot
    if Same "$@" "$last_shot" "$ref"; then
      Checkpoint
      return 0
    fi
    if [ "$(NowMs)" -ge "$deadline" ]; then
      mkdir -p "$GDS_E2E_FAILED_DIR/$session"
      local kept="$GDS_E2E_FAILED_DIR/$session/${what// /_}.png"
      cp "$last_shot" "$kept"
      fail "not seen within 10 s; last screenshot kept as $kept:
$("$GDS_E2E_PNGCMP" "$@" "$last_shot" "$ref" 2>&1 | tail -n 4)"
    fi
    sleep 0.02
  done
}

# ExpectStartScreen [no-cable|monochrome]: the first screen against the
# unit tests' reference of it (of the monochrome scheme: the one beside
# it). That one was drawn with no cable, so with a cable the title's cable
# line is left out of the comparison.
ExpectStartScreen() {
  local -a options=()
  local ref="$GDS_E2E_START_REF"
  [ "${1:-}" = "no-cable" ] || options=(--mask "${kCableLine[@]}")
  [ "${1:-}" = "monochrome" ] && ref="$(dirname "$ref")/start_monochrome.png"
  ExpectUnitReference "$ref" "start screen" "${options[@]}"
}

# ExpectTitle TEXT: the window's title becomes TEXT within 5 s.
ExpectTitle() {
  step="waiting for the window title \"$1\""
  local deadline=$(( $(NowMs) + 5000 )) title=""
  for (( ;; )); do
    title="$(xdotool getwindowname "$window" 2>/dev/null)"
    [ "$title" = "$1" ] && return 0
    [ "$(NowMs)" -lt "$deadline" ] || fail "the title is \"$title\""
    sleep 0.02
  done
}

# StaysOn NAME MS [PNGCMP OPTIONS...]: the screen still matches NAME after
# MS milliseconds (a click that must not be taken, a dialog that must wait).
StaysOn() {
  local name="$1" ms="$2"
  shift 2
  local ref="$GDS_E2E_REF_DIR/$name.png"
  step="checking that the screen stays $name"
  [ -f "$ref" ] || fail "no reference $ref"
  sleep "$(printf '%d.%03d' $(( ms / 1000 )) $(( ms % 1000 )))"
  Shot
  Same "$@" "$last_shot" "$ref" && return 0
  mkdir -p "$GDS_E2E_FAILED_DIR/$session"
  cp "$last_shot" "$GDS_E2E_FAILED_DIR/$session/$name.stays.png"
  fail "it changed; kept as $GDS_E2E_FAILED_DIR/$session/$name.stays.png:
$("$GDS_E2E_PNGCMP" "$@" "$last_shot" "$ref" 2>&1 | tail -n 4)"
}

# --- acting

# WindowShows WIDTH HEIGHT SCALE LEFT TOP: waits until the window itself
# (not a screenshot) is WIDTH x HEIGHT and shows the screen SCALE times
# larger from (LEFT, TOP), black around it, with our pointer only where
# the X pointer is over the picture.
WindowShows() {
  step="waiting for the window to show the screen at scale $3 from ($4, $5) in $1x$2"
  local deadline=$(( $(NowMs) + 5000 )) said
  for (( ;; )); do
    Shot
    said="$("$GDS_E2E_WINCHECK" "$window" "$last_shot" "$@" --save "$work/shots/window.png" 2>&1)" && return 0
    if [ "$(NowMs)" -ge "$deadline" ]; then
      mkdir -p "$GDS_E2E_FAILED_DIR/$session"
      local kept="$GDS_E2E_FAILED_DIR/$session/window-$1x$2-scale$3.png"
      cp -f "$work/shots/window.png" "$kept" 2>/dev/null
      fail "not within 5 s: $said; the window's picture kept as $kept"
    fi
    sleep 0.05
  done
}

# Click X Y: moves the pointer there and clicks, without waiting. The
# program reads the pointer where it is when it notices a press, so a
# click's effect must be seen before the next click.
Click() { xdotool mousemove --window "$window" "$1" "$2" click 1 2>/dev/null; }

# ChangesScreen WHAT COMMAND...: runs COMMAND and waits until the screen
# has changed, which shows that the input has been taken.
ChangesScreen() {
  local what="$1" before="$work/shots/before.png"
  shift
  step="$what, waiting for the screen to change"
  Shot
  cp -f "$last_shot" "$before"
  "$@"
  local deadline=$(( $(NowMs) + 5000 ))
  for (( ;; )); do
    Shot
    Same "$before" "$last_shot" || break
    [ "$(NowMs)" -lt "$deadline" ] || fail "nothing changed within 5 s"
  done
}

# Edit X Y [TIMES]: clicks a pin or a crossing, each time until the screen
# has changed.
Edit() {
  local x="$1" y="$2" times="${3:-1}" i
  for (( i = 0; i < times; ++i )); do ChangesScreen "clicking at ($x, $y)" Click "$x" "$y"; done
}

# Type TEXT: types into the program's window.
Type() { xdotool type --window "$window" --delay 20 "$1" 2>/dev/null; }
Key() { xdotool key --window "$window" "$@" 2>/dev/null; }

# KeyEdit KEY [TIMES]: a key that changes the screen (an undo, a redo),
# each time until the screen has changed.
KeyEdit() {
  local key="$1" times="${2:-1}" i
  for (( i = 0; i < times; ++i )); do ChangesScreen "pressing $key" Key "$key"; done
}

# CloseWindow: the window's close button, as a window manager reports it.
CloseWindow() {
  "$GDS_E2E_WMCLOSE" "$window" || fail "the close request could not be sent"
}

# --- the end of a run

# ExpectExit CODE: the program ends with CODE within 5 s, having written
# exactly "Normal program termination." on stdout (for code 0), and nothing
# on stderr but its screenshot lines.
# ExpectExit CODE [LINE]: the program ends with CODE, with nothing on stderr
# but the screenshot lines and LINE, once, when given.
ExpectExit() {
  local expected="$1" allowed="${2:-}"
  step="waiting for the program to end with exit code $expected"
  local deadline=$(( $(NowMs) + 5000 ))
  while ProgramAlive; do
    [ "$(NowMs)" -lt "$deadline" ] || fail "it is still running after 5 s"
    sleep 0.02
  done
  [ "$program_rc" = "$expected" ] || fail "exit code $program_rc"
  if [ "$expected" = 0 ]; then
    [ "$(cat "$work/stdout")" = "Normal program termination." ] ||
      fail "stdout is not \"Normal program termination.\" alone: $(head -c 300 "$work/stdout")"
  fi
  local noise
  noise="$(grep -v '^Screen saved as gdsedit-[0-9]*\.png$' "$work/stderr")"
  if [ -n "$allowed" ]; then
    [ "$(grep -cxF -- "$allowed" <<<"$noise")" = 1 ] || fail "stderr does not say once: $allowed"
    noise="$(grep -vxF -- "$allowed" <<<"$noise")"
  fi
  [ -z "$noise" ] || fail "unexpected lines on stderr: $(head -n 5 <<<"$noise")"
  program_pid=""
}

# ExpectRunning: the program has not ended.
ExpectRunning() {
  step="checking that the program still runs"
  ProgramAlive || fail "it ended with exit code $program_rc"
}

End() {
  step="finishing"
  if [ "${#missing_refs[@]}" -gt 0 ]; then
    fail "${#missing_refs[@]} reference(s) were missing and have been written:
$(printf '  %s\n' "${missing_refs[@]}")"
  fi
  log "passed"
}
