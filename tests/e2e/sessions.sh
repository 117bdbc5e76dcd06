#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop's driver of the real-window sessions: replays a session of
# sessions/NAME.steps (the form is in sessions/README.md; the page's driver,
# tests/web/web_test.py, reads the same files) on the program under Xvfb,
# judged by the program's screenshots, the files it writes, its output and
# its exit code. CTest runs each as the test e2e.NAME (label e2e), with the
# GDS_E2E_ variables of harness.sh set:  ctest --test-dir build/test -L e2e
#
# Steps of this driver alone: close_window, signal NAME, ended CODE
# [recovered] [lost-display], recovered_is NAME, chip_all_set NAME,
# chip_file_whole NAME, end_x_server, trace_complete PATH,
# exit CODE [LINE], copy REF PATH, give [PATH...], display WxH, move_pointer
# X Y, window_shows W H SCALE LEFT TOP, picture_at SCALE LEFT TOP,
# resize_window W H, verbose_says_scale N, timer, took WHAT.
# shellcheck source-path=SCRIPTDIR source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

kSessionDir="$(dirname "${BASH_SOURCE[0]}")/sessions"
readonly kSessionDir
# The sessions' key names where xdotool calls a key otherwise.
readonly -A kKeyNames=([Enter]=Return [Backspace]=BackSpace [Escape]=Escape [Tab]=Tab
  [Up]=Up [Down]=Down [Left]=Left [Right]=Right [space]=space)

# Where a canvas pixel is clicked in a window whose picture is at scale
# $win_scale from ($win_left, $win_top): the middle of its block.
win_scale=1 win_left=0 win_top=0
InWindow() { echo $(( win_left + win_scale * $1 + win_scale / 2 )) $(( win_top + win_scale * $2 + win_scale / 2 )); }

# PointOf WORDS...: sets point (window pixels) and point_words (how many
# words it took), from the screen's points (kPoints) or `at X Y`.
point=() point_words=0
PointOf() {
  local x y
  case "$1" in
    left_pin | button) point_words=2 ;;
    bottom_pin) point_words=3 ;;
    crossing) point_words=4 ;;
    at) x="$2" y="$3" point_words=3 ;;
    window) point=("$2" "$3") point_words=3; return 0 ;;
    *) fail "not a point: $*" ;;
  esac
  if [ "$1" != at ]; then
    local name="${*:1:point_words}"
    [ -n "${kPoints[$name]:-}" ] || fail "no point \"$name\" on the screen"
    read -r x y <<<"${kPoints[$name]}"
  fi
  read -r -a point <<<"$(InWindow "$x" "$y")"
}

# Times WORD: N of a trailing xN, else 1.
Times() { [[ "${1:-}" =~ ^x([0-9]+)$ ]] && echo "${BASH_REMATCH[1]}" || echo 1; }

# The comparer's options with the regions named.
options=()
OptionsOf() {
  options=()
  local word
  for word in "$@"; do
    case "$word" in
      MESSAGE_BAR) options+=("${kMessageBar[@]}") ;;
      CABLE_LINE) options+=("${kCableLine[@]}") ;;
      STATUS_LINE) options+=("${kStatusLine[@]}") ;;
      *) options+=("$word") ;;
    esac
  done
}

KeyNames() {
  local -a named=()
  local key
  for key in "$@"; do
    local last="${key##*+}" mods=""
    [ "$last" != "$key" ] && mods="${key%+*}+"
    named+=("$mods${kKeyNames[$last]:-$last}")
  done
  printf '%s\n' "${named[@]}"
}

# ExpectFile REF_NAME PATH: the file equals golden/REF_NAME, byte for byte.
ExpectFile() {
  local ref="$GDS_E2E_REF_DIR/$1" path="$2"
  step="checking the file $(basename "$path")"
  [ -f "$path" ] || fail "it was not written"
  if [ ! -f "$ref" ]; then
    cp "$path" "$ref"
    missing_refs+=("$ref")
    log "reference $1 was missing: written from $(basename "$path"); look at it before keeping it"
    return 0
  fi
  if ! cmp -s "$path" "$ref"; then
    mkdir -p "$GDS_E2E_FAILED_DIR/$session"
    cp "$path" "$GDS_E2E_FAILED_DIR/$session/$1"
    fail "it differs from $ref: $(cmp "$path" "$ref" 2>&1 | head -n 1); kept in $GDS_E2E_FAILED_DIR/$session"
  fi
}

# The only files in the program's directory are these.
ExpectOnlyFiles() {
  step="checking the files in the program's directory"
  local listed
  listed="$(find "$run_dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')"
  [ "$listed" = "$* " ] || [ "$listed" = "$*" ] || fail "expected \"$*\", found \"$listed\""
}

# EndedFromOutside CODE [recovered] [lost-display]: the program ends with
# CODE within 5 s (a signal or a lost display, sent by the session). With
# "recovered" it has written exactly one recovery file, named on its
# standard error; without, nothing at all. Sets recovered_file.
recovered_file=""
EndedFromOutside() {
  local expected="$1" recovered="" lost_display="" word
  for word in "${@:2}"; do
    case "$word" in
      recovered) recovered=1 ;;
      lost-display) lost_display=1 ;;
      *) fail "ended: not an option: $word" ;;
    esac
  done
  step="waiting for the program to end with exit code $expected"
  local deadline=$(( $(NowMs) + 5000 ))
  while ProgramAlive; do
    [ "$(NowMs)" -lt "$deadline" ] || fail "it is still running after 5 s"
    sleep 0.02
  done
  program_pid=""
  [ "$program_rc" = "$expected" ] || fail "exit code $program_rc"
  local -a found=("$run_dir"/gdsedit-recovered-*.GDS)
  local -a lines=()
  [ -n "$lost_display" ] && lines+=("The connection to the display was lost.")
  recovered_file=""
  if [ -n "$recovered" ]; then
    if [ "${#found[@]}" != 1 ] || [ ! -f "${found[0]}" ]; then fail "not one recovery file: ${found[*]}"; fi
    recovered_file="${found[0]}"
    lines+=("Unsaved changes written to $recovered_file")
  else
    [ -f "${found[0]}" ] && fail "a recovery file with nothing unsaved: ${found[*]}"
  fi
  local said expected_lines=""
  said="$(grep -v '^Screen saved as gdsedit-[0-9]*\.png$' "$work/stderr")"
  [ "${#lines[@]}" -gt 0 ] && expected_lines="$(printf '%s\n' "${lines[@]}")"
  [ "$said" = "$expected_lines" ] || fail "standard error says \"$said\", not \"$expected_lines\""
  [ -s "$work/stdout" ] && fail "standard output is not empty: $(head -c 300 "$work/stdout")"
  return 0
}

# The whole Read in the trace while the program still runs, decoded.
TraceComplete() {
  local trace="$1"
  if [ -z "${GDS_E2E_SIGROK_CLI:-}" ]; then
    log "sigrok-cli is not installed: the trace is not decoded"
    return 0
  fi
  step="waiting for the whole Read in the trace, the program still running"
  local deadline=$(( $(NowMs) + 15000 )) rows=0
  until [ "$rows" = 16 ]; do
    ProgramAlive || fail "the program ended (exit code $program_rc)"
    [ "$(NowMs)" -lt "$deadline" ] || fail "the trace shows $rows of 16 rows read"
    sleep 0.2
    rows="$(SIGROKDECODE_DIR="$GDS_E2E_DECODERS" PYTHONDONTWRITEBYTECODE=1 "$GDS_E2E_SIGROK_CLI" \
      -i "$trace" -I vcd -P gds_isp -A gds_isp=frames 2>/dev/null | grep -c '^gds_isp-1: Row [0-9]* out: ')"
  done
}

verbose_line="" timer_ms=0

# Step WORDS...: one step of a session.
Step() {
  local verb="$1"
  shift
  case "$verb" in
    start | restart)
      [ "$verb" = restart ] && keep_run_dir=1
      win_scale=1 win_left=0 win_top=0
      StartProgram "$@"
      keep_run_dir="" ;;
    start_screen) ExpectStartScreen "$@" ;;
    help_screen) ExpectUnitReference "$GDS_E2E_HELP_REF" "help screen" ;;
    screen)
      OptionsOf "${@:3}"
      ExpectScreen "$1" "${2:-5}" "${options[@]}" ;;
    bar) ExpectBar "$@" ;;
    stays)
      OptionsOf "${@:3}"
      StaysOn "$1" "$2" "${options[@]}" ;;
    click)
      PointOf "$@"
      Click "${point[@]}" ;;
    edit)
      PointOf "$@"
      Edit "${point[@]}" "$(Times "${@:point_words+1}")" ;;
    press)
      PointOf button "$1"
      Click "${point[@]}" ;;
    ask)
      Step press "$1"
      ExpectBar "$2"
      Step press "$3" ;;
    quit)
      Step ask Quit "$1" Yes
      ExpectExit 0 ;;
    normal_end) ExpectExit 0 ;;
    type) Type "$1" ;;
    key)
      local -a names
      mapfile -t names < <(KeyNames "$@")
      Key "${names[@]}" ;;
    keyedit) KeyEdit "$(KeyNames "$1")" "$(Times "${2:-}")" ;;
    pause) sleep "$(printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )))" ;;
    file)
      local path="$run_dir/$2"
      [ "$2" = @recovered ] && path="$recovered_file"
      ExpectFile "$1" "$path" ;;
    only_files) ExpectOnlyFiles "$@" ;;
    chip_cells_kept)
      step="checking the simulated chip's cells file"
      [ -s "$work/chip.cells" ] || fail "the simulated chip kept no cells file" ;;
    running) ExpectRunning ;;
    title) ExpectTitle "$1" ;;
    exit)
      local line="${2:-}"
      [ "$line" = @verbose ] && line="$verbose_line"
      ExpectExit "$1" "$line" ;;
    close_window) CloseWindow ;;
    signal)
      step="sending SIG$1"
      kill -"$1" "$program_pid" ;;
    ended) EndedFromOutside "$@" ;;
    recovered_is)
      step="comparing the recovery file with $1"
      cmp -s "$recovered_file" "$run_dir/$1" || fail "the recovery file differs from what Save File wrote" ;;
    chip_all_set)
      { echo "gds-sim-chip 1"; for (( r = 0; r < 16; ++r )); do echo 111111111111111111111111; done; } >"$run_dir/$1" ;;
    chip_file_whole)
      # As the chip_all_set wrote it (the first version), or as the program
      # writes it back with the chip's size.
      step="checking the chip file"
      local first lines
      first="$(head -n 1 "$run_dir/$1")"
      lines="$(wc -l <"$run_dir/$1")"
      if ! { [ "$first" = "gds-sim-chip 1" ] && [ "$lines" = 17 ]; } &&
        ! { [ "$first" = "gds-sim-chip 2" ] && [ "$lines" = 18 ]; }; then
        fail "the chip file is not a whole cells file: $(head -c 200 "$run_dir/$1")"
      fi ;;
    end_x_server)
      step="ending the X server"
      kill "$xvfb_pid"
      wait "$xvfb_pid" 2>/dev/null
      xvfb_pid="" ;;
    trace_complete) TraceComplete "$1" ;;
    copy) cp "$GDS_E2E_REF_DIR/$1" "$2" || fail "cannot copy $1" ;;
    give) run_files=("$@") ;;
    move_pointer) xdotool mousemove --window "$window" "$1" "$2" ;;
    window_shows) WindowShows "$@" ;;
    picture_at) win_scale="$1" win_left="$2" win_top="$3" ;;
    resize_window) xdotool windowsize "$window" "$1" "$2" ;;
    verbose_says_scale)
      local path="the window surface ("
      [ "${GDS_E2E_PRESENT:-}" = renderer ] && path="renderer (GDS_PRESENT=renderer)"
      step="checking what GDS_VERBOSE=1 said"
      verbose_line="$(grep '^Window: ' "$work/stderr")"
      [[ "$verbose_line" == "Window: the picture is shown through "*"$path"*", scale $1" ]] ||
        fail "no line saying \"$path\" at scale $1 on stderr: $(head -n 3 "$work/stderr")" ;;
    timer) timer_ms="$(NowMs)" ;;
    took) log "$* took about $(( ($(NowMs) - timer_ms) / 100 ))00 ms" ;;
    *) fail "no step \"$verb\" on the desktop" ;;
  esac
}

# Reads a session: its drivers, the display's size, and the steps that are
# this driver's. Comments start at a "#" that begins a word.
steps=() display="" runs_here=""
ReadSession() {
  local file="$kSessionDir/$1.steps" line
  [ -f "$file" ] || { echo "usage: sessions.sh NAME, for one of $kSessionDir/NAME.steps" >&2; exit 2; }
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%[[:space:]]#*}"
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    case "$line" in
      desktop:*) line="${line#desktop:}" ;;
      web:*) continue ;;
    esac
    line="${line#"${line%%[![:space:]]*}"}"
    case "$line" in
      "on "*) [[ " ${line#on } " == *" desktop "* ]] && runs_here=1 ;;
      "display "*) display="${line#display }" ;;
      *) steps+=("${line//\{title\}/$kTitle}") ;;
    esac
  done <"$file"
}

ReadSession "$session"
if [ -z "$runs_here" ]; then
  log "SKIP: a session of the page alone"
  exit "$kSkipCode"
fi
Begin "$display"
for line in "${steps[@]}"; do
  line="${line//\{work\}/$work}"
  read -r -a words <<<"$line"
  case "${words[0]}" in
    # These keep the rest of the line whole.
    title) Step title "${line#title }" ;;
    exit)
      rest="${line#exit "${words[1]}"}"
      Step exit "${words[1]}" "${rest# }" ;;
    *) Step "${words[@]}" ;;
  esac
done
End
