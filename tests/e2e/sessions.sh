#!/usr/bin/env bash
# The real-window sessions: each one a user's errand, start to exit, judged
# by the program's screenshots, the files it writes, its output and its exit
# code. CTest runs each as the test e2e.NAME (label e2e), with the GDS_E2E_
# variables of harness.sh set:  ctest --test-dir build/test -L e2e
#
# Screens are compared with references in golden/: NAME.png whole, bar_*.png on
# the message bar only (a dialog looks the same whatever is above it).
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

# Where the pins and crossings of an n-pin-per-side matrix are clicked: the
# middle of an icon, the centre of a crossing. Bottom pins and columns run
# from right to left.
LeftPin() { echo 50 $(( 15 + 30 * $1 )); }
BottomPin() { echo $(( 90 + 30 * ($1 - 1 - $2) )) $(( 25 + 30 * $1 )); }
Crossing() { echo $(( 90 + 30 * ($1 - 1 - $3) )) $(( 15 + 30 * $2 )); }

# A question answered, and the screen it must leave.
AskAndAnswer() {
  local button="$1" question="$2" answer="$3"
  Press "$button"
  ExpectBar "$question"
  Answer "$answer"
}

QuitWithYes() {
  AskAndAnswer kQuit "$1" kYes
  ExpectExit 0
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
  listed="$(cd "$run_dir" && ls -A | sort | tr '\n' ' ')"
  [ "$listed" = "$* " ] || [ "$listed" = "$*" ] || fail "expected \"$*\", found \"$listed\""
}

# 1. Editing: every pin mode and crossings on all three sizes, in both label
# modes; clicks that hit nothing do nothing; the Device question answered NO
# changes nothing, YES clears; back on 22 pins the screen is the first one.
SessionEditing() {
  StartProgram
  ExpectStartScreen

  local n=11
  Edit $(LeftPin 0) 1      # buffer
  Edit $(LeftPin 1) 2      # inverter
  Edit $(LeftPin 2) 3      # Vcc
  Edit $(LeftPin 3) 4      # GND
  Edit $(LeftPin 4) 5      # wire
  Edit $(LeftPin 10) 6     # round to open again
  Edit $(BottomPin $n 0) 1 # the rightmost icon is bottom pin 0
  Edit $(BottomPin $n 5) 3
  Edit $(BottomPin $n 10) 5
  Edit $(Crossing $n 0 10) # the leftmost crossing of the top row
  Edit $(Crossing $n 10 0)
  Edit $(Crossing $n 5 5)
  Edit $(Crossing $n 3 7) 2 # connected and open again: no ring left
  ExpectScreen editing_22
  # Between crossings, between two icons, between the button rows.
  Click 105 45
  StaysOn editing_22 300
  Click 50 25
  StaysOn editing_22 300
  Click 440 440
  StaysOn editing_22 300
  Press kPinLabel
  ExpectScreen editing_22_signals

  AskAndAnswer kDevice bar_device_question kNo
  ExpectScreen editing_22_signals
  AskAndAnswer kDevice bar_device_question kYes
  ExpectScreen editing_18_cleared_signals
  n=9
  Edit $(LeftPin 8) 3
  Edit $(BottomPin $n 0) 4
  Edit $(BottomPin $n 8) 1
  Edit $(Crossing $n 0 8)
  Edit $(Crossing $n 8 0)
  Edit $(Crossing $n 4 4)
  ExpectScreen editing_18_signals
  Press kPinLabel
  ExpectScreen editing_18_numbers

  AskAndAnswer kDevice bar_device_question kYes
  ExpectScreen editing_14_cleared_numbers
  n=7
  Edit $(LeftPin 6) 4
  Edit $(BottomPin $n 3) 5
  Edit $(Crossing $n 6 0)
  Edit $(Crossing $n 0 6)
  Edit $(Crossing $n 3 3)
  ExpectScreen editing_14_numbers
  Click 90 355  # a bottom icon of the 22-pin layout: nothing here now
  StaysOn editing_14_numbers 400
  Press kPinLabel
  ExpectScreen editing_14_signals

  AskAndAnswer kDevice bar_device_question kYes
  ExpectScreen editing_22_cleared_signals
  Press kPinLabel
  ExpectStartScreen
  QuitWithYes bar_quit_unchanged
}

# 2. Edit ID: keys typed on the main screen are thrown away; the four typed
# characters become the ID, and the design counts as changed.
SessionEditId() {
  StartProgram
  ExpectStartScreen
  Type "zz"
  sleep 0.3
  ExpectStartScreen
  Press kEditId
  ExpectBar bar_edit_id_prompt
  Type "Q7"
  ExpectBar bar_edit_id_q7
  Type "x!"
  ExpectScreen edit_id_done
  QuitWithYes bar_quit_changed
}

# 3. Save File, Clear, a size change, Load File: the design comes back, as
# the file holds it; a missing file and an existing one are handled.
SessionFiles() {
  StartProgram
  ExpectStartScreen
  AskAndAnswer kDevice bar_device_question kYes
  ExpectScreen files_18_cleared
  local n=9
  Edit $(LeftPin 0) 1
  Edit $(LeftPin 4) 2
  Edit $(LeftPin 8) 5
  Edit $(BottomPin $n 0) 3
  Edit $(BottomPin $n 8) 4
  Edit $(Crossing $n 0 0)
  Edit $(Crossing $n 4 4)
  Edit $(Crossing $n 8 8)
  Edit $(Crossing $n 2 6)
  Press kEditId
  ExpectBar bar_edit_id_prompt
  Type "F18a"
  ExpectScreen files_design

  Press kSaveFile
  ExpectBar bar_filename_prompt
  Type "Design18x"
  Key BackSpace
  ExpectBar bar_filename_typed
  Key Return
  ExpectBar bar_file_saved
  Answer kOk
  ExpectScreen files_saved
  ExpectScreen files_design 1 --mask "${kStatusLine[@]}"
  ExpectFile files_Design18.GDS "$run_dir/Design18.GDS"
  ExpectOnlyFiles Design18.GDS

  # Saving again under the same name asks first; NO writes nothing.
  Press kSaveFile
  ExpectBar bar_filename_prompt
  Type "Design18"
  Key Return
  ExpectBar bar_overwrite_question
  Answer kNo
  ExpectScreen files_saved
  ExpectFile files_Design18.GDS "$run_dir/Design18.GDS"

  AskAndAnswer kClear bar_clear_question kYes
  ExpectScreen files_18_cleared
  AskAndAnswer kDevice bar_device_question kYes
  ExpectScreen files_14_cleared

  Press kLoadFile
  ExpectBar bar_filename_prompt
  Type "nosuch"
  Key Return
  ExpectBar bar_file_not_found
  Answer kOk
  ExpectScreen files_14_cleared

  Press kLoadFile
  ExpectBar bar_filename_prompt
  Type "Design18"
  Key Return
  ExpectScreen files_loaded_notice  # the control panel comes back only after OK
  Answer kOk
  ExpectScreen files_saved
  ExpectScreen files_design 1 --mask "${kStatusLine[@]}"
  ExpectOnlyFiles Design18.GDS
  QuitWithYes bar_quit_unchanged
}

# 4. Program (with its Verify) into the simulated chip, which keeps its
# cells in a file; a second run reads them back, and its Verify tells a
# changed design from the chip. Presses made while a command runs are taken
# by the next poll, where the pointer is then.
SessionChip() {
  local cells="$work/chip.cells"
  StartProgram GDS_SIM_FILE="$cells"
  ExpectStartScreen
  local n=11
  Edit $(LeftPin 0) 2
  Edit $(LeftPin 3) 1
  Edit $(LeftPin 10) 4
  Edit $(BottomPin $n 0) 5
  Edit $(BottomPin $n 5) 1
  Edit $(BottomPin $n 10) 3
  Edit $(Crossing $n 0 10)
  Edit $(Crossing $n 10 0)
  Edit $(Crossing $n 5 5)
  Edit $(Crossing $n 2 8)
  Edit $(Crossing $n 8 2)
  Press kEditId
  ExpectBar bar_edit_id_prompt
  Type "ISP!"
  ExpectScreen chip_design

  AskAndAnswer kProgram bar_program_changed_question kYes
  local started_ms
  started_ms="$(NowMs)"
  # The window answers PrintScreen while the chip is programmed.
  ExpectBar bar_programming 5
  # A press on a pin icon now, the pointer left there, is not an edit while
  # the command runs; the notice that ends the command takes it, away from
  # OK, and goes on waiting.
  Click $(LeftPin 10)
  StaysOn bar_programming 1000
  ExpectBar bar_verifying 10
  ExpectBar bar_verifies_ok 10
  log "Program and its Verify took about $(( ($(NowMs) - started_ms) / 100 ))00 ms"
  StaysOn bar_verifies_ok 500 --only "${kMessageBar[@]}"
  Answer kOk
  ExpectScreen chip_design  # pin A10 as it was: the press was not an edit
  QuitWithYes bar_quit_changed
  [ -s "$cells" ] || fail "the simulated chip kept no cells file"

  StartProgram GDS_SIM_FILE="$cells"
  ExpectStartScreen
  AskAndAnswer kRead bar_read_question kYes
  ExpectScreen chip_reading 5
  # A press on the first pin while the chip is read, the pointer left there:
  # nothing while the command runs, but with no dialog after Read the main
  # loop then takes it as an edit.
  Click $(LeftPin 0)
  StaysOn chip_reading 1000
  ExpectScreen chip_read_and_clicked 10
  # Apart from that pin, the design is the one programmed in the first run.
  ExpectScreen chip_design 1 --mask 30 5 70 25

  Press kVerify
  ExpectBar bar_verifying 5
  ExpectBar bar_verify_failed 10
  Answer kOk
  ExpectScreen chip_read_and_clicked
  QuitWithYes bar_quit_changed
}

# 5. An ispGDS18 on the cable while the editor is set for 22 pins: Program
# and Verify refuse it; Read takes the chip's size.
SessionWrongChip() {
  StartProgram GDS_SIM_CHIP=18
  ExpectStartScreen
  Press kProgram
  ExpectBar bar_mismatch_18
  Answer kOk
  ExpectStartScreen
  Press kVerify
  ExpectBar bar_mismatch_18
  Answer kOk
  ExpectStartScreen

  AskAndAnswer kRead bar_read_question kYes
  ExpectScreen wrong_chip_reading 5
  ExpectScreen wrong_chip_read 10
  Press kVerify
  ExpectBar bar_verifying_18 5
  ExpectBar bar_verifies_ok 10
  Answer kOk
  ExpectScreen wrong_chip_read
  QuitWithYes bar_quit_unchanged
}

# 6. No cable: the start screen is the unit tests' reference exactly, and
# each chip command says the cable is missing.
SessionNoCable() {
  StartProgram GDS_CABLE=none
  ExpectStartScreen no-cable
  local button
  for button in kRead kProgram kVerify; do
    Press "$button"
    ExpectBar bar_no_cable
    Answer kOk
    ExpectStartScreen no-cable
  done
  QuitWithYes bar_quit_unchanged
}

# 7. The window's close button asks the Quit question; NO keeps the program
# running, a second close while the question is up asks nothing more, YES
# ends it.
SessionCloseButton() {
  StartProgram
  ExpectStartScreen
  CloseWindow
  ExpectBar bar_quit_unchanged
  Answer kNo
  ExpectStartScreen
  Edit $(Crossing 11 4 4)
  ExpectScreen close_edited
  CloseWindow
  ExpectBar bar_quit_changed
  CloseWindow
  StaysOn bar_quit_changed 300 --only "${kMessageBar[@]}"
  Answer kNo
  ExpectScreen close_edited
  StaysOn close_edited 400
  ExpectRunning
  CloseWindow
  ExpectBar bar_quit_changed
  Answer kYes
  ExpectExit 0
  ExpectOnlyFiles
}

# 8. Quit: asked plainly on an unchanged design, with a warning after an
# edit; NO goes on, YES ends with exit code 0 and saves nothing.
SessionQuit() {
  StartProgram
  ExpectStartScreen
  AskAndAnswer kQuit bar_quit_unchanged kNo
  ExpectStartScreen
  Edit $(LeftPin 5) 1
  ExpectScreen quit_edited
  AskAndAnswer kQuit bar_quit_changed kNo
  ExpectScreen quit_edited
  ExpectRunning
  QuitWithYes bar_quit_changed
  ExpectOnlyFiles
}

# 9. The wire trace: complete on disk at the end of a Read while the program
# still runs (decoded by the sigrok decoder when sigrok-cli is there); a
# trace that cannot be written is said once and changes nothing else.
SessionTrace() {
  local trace="$work/read.vcd"
  StartProgram GDS_TRACE="$trace"
  ExpectStartScreen
  AskAndAnswer kRead bar_read_question kYes
  if [ -n "${GDS_E2E_SIGROK_CLI:-}" ]; then
    step="waiting for the whole Read in the trace, the program still running"
    local deadline=$(( $(NowMs) + 15000 )) rows=0
    until [ "$rows" = 16 ]; do
      ProgramAlive || fail "the program ended (exit code $program_rc)"
      [ "$(NowMs)" -lt "$deadline" ] || fail "the trace shows $rows of 16 rows read"
      sleep 0.2
      rows="$(SIGROKDECODE_DIR="$GDS_E2E_DECODERS" PYTHONDONTWRITEBYTECODE=1 "$GDS_E2E_SIGROK_CLI" \
        -i "$trace" -I vcd -P gds_isp -A gds_isp=frames 2>/dev/null | grep -c '^gds_isp-1: Row [0-9]* out: ')"
    done
  else
    log "sigrok-cli is not installed: the trace is not decoded"
  fi
  Press kQuit
  ExpectBar bar_quit_unchanged 10
  Answer kYes
  ExpectExit 0

  StartProgram GDS_TRACE=/dev/full
  ExpectStartScreen
  AskAndAnswer kRead bar_read_question kYes
  Press kQuit
  ExpectBar bar_quit_unchanged 10
  Answer kYes
  ExpectExit 0 "/dev/full: writing failed: No space left on device; the wire trace stops here"
}

# 10. Undo and redo from the keyboard: edits, an ID and a change of size
# undone one by one give back the first screen pixel for pixel and the
# plain title; redone, the edited screen again. F1 shows the help, and a key
# or a click gives back the screen as it was, the click doing nothing else.
SessionUndo() {
  StartProgram
  ExpectStartScreen
  ExpectTitle "$kTitle"
  Edit $(LeftPin 0) 2
  Edit $(BottomPin 11 3)
  Edit $(Crossing 11 2 5)
  ExpectTitle "* - $kTitle"
  Key ctrl+i
  ExpectBar bar_edit_id_prompt
  Type "Un!2"
  ExpectScreen undo_edited_22
  Key ctrl+d
  ExpectBar bar_device_question
  Answer kYes
  ExpectScreen files_18_cleared
  Edit $(LeftPin 2)
  ExpectScreen undo_edited_18

  KeyEdit ctrl+z
  ExpectScreen files_18_cleared
  KeyEdit ctrl+z
  ExpectScreen undo_edited_22
  KeyEdit ctrl+z 5
  ExpectStartScreen
  ExpectTitle "$kTitle"
  Key ctrl+z  # nothing more to undo
  ExpectStartScreen
  KeyEdit ctrl+y 3
  KeyEdit ctrl+shift+z 2
  ExpectScreen undo_edited_22
  KeyEdit ctrl+y 2
  ExpectScreen undo_edited_18
  ExpectTitle "* - $kTitle"

  Key F1
  ExpectUnitReference "$GDS_E2E_HELP_REF" "help screen"
  Key x
  ExpectScreen undo_edited_18
  Key F1
  ExpectUnitReference "$GDS_E2E_HELP_REF" "help screen"
  Click $(LeftPin 0)  # ends the help, and is no edit
  ExpectScreen undo_edited_18
  StaysOn undo_edited_18 300
  Key ctrl+q
  ExpectBar bar_quit_changed
  Answer kYes
  ExpectExit 0
  ExpectOnlyFiles
}

# 11. A design named on the command line: the same notice and screen as
# loading it by hand (the files session's), with its name in the title and
# the monochrome option on either side of it; a missing one says so.
SessionOpenFile() {
  cp "$GDS_E2E_REF_DIR/files_Design18.GDS" "$work/Design18.GDS"
  StartProgram -- "$work/Design18.GDS"
  ExpectScreen files_loaded_notice
  Answer kOk
  ExpectScreen files_saved
  ExpectTitle "Design18.GDS - $kTitle"
  KeyEdit ctrl+z  # the load undone
  ExpectStartScreen
  ExpectTitle "$kTitle"
  QuitWithYes bar_quit_unchanged

  # Monochrome: once by name with M after it, once loaded by hand.
  run_files=("$work/Design18.GDS")
  StartProgram -- DESIGN18.gds M
  ExpectScreen open_mono_loaded_notice
  Answer kOk
  ExpectScreen open_mono_loaded
  ExpectTitle "Design18.GDS - $kTitle"
  AskAndAnswer kQuit bar_quit_unchanged_mono kYes
  ExpectExit 0
  StartProgram -- M
  ExpectStartScreen monochrome
  Press kLoadFile
  ExpectBar bar_filename_prompt_mono
  Type "design18"
  Key Return
  ExpectScreen open_mono_loaded_notice
  Answer kOk
  ExpectScreen open_mono_loaded
  ExpectTitle "Design18.GDS - $kTitle"
  AskAndAnswer kQuit bar_quit_unchanged_mono kYes
  ExpectExit 0

  run_files=()
  StartProgram -- nosuch.GDS
  ExpectBar bar_file_not_found
  Answer kOk
  ExpectStartScreen
  QuitWithYes bar_quit_unchanged
}

# 12. The buttons' keys: each one opens what its button opens (the other
# sessions' references), and runs the command behind it.
SessionShortcuts() {
  StartProgram
  ExpectStartScreen
  Type "zq"  # letters alone do nothing
  Key Tab
  sleep 0.3
  ExpectStartScreen
  Key ctrl+l
  ExpectScreen editing_22_cleared_signals
  Key ctrl+l
  ExpectStartScreen
  local pair
  for pair in "ctrl+d bar_device_question" "ctrl+n bar_clear_question" "ctrl+r bar_read_question" \
    "ctrl+q bar_quit_unchanged"; do
    Key ${pair%% *}
    ExpectBar "${pair#* }"
    Answer kNo
    ExpectStartScreen
  done
  Key ctrl+e
  ExpectBar bar_verifying 5
  ExpectBar bar_verify_failed 10
  Answer kOk
  ExpectStartScreen
  Key ctrl+o
  ExpectBar bar_filename_prompt
  Type "nosuch"
  Key Return
  ExpectBar bar_file_not_found
  Answer kOk
  ExpectStartScreen

  Edit $(Crossing 11 4 4)
  ExpectScreen close_edited
  Key ctrl+p
  ExpectBar bar_program_changed_question
  Answer kNo
  ExpectScreen close_edited
  Key ctrl+i
  ExpectBar bar_edit_id_prompt
  Type "Q7x!"
  ExpectScreen shortcuts_id
  Key ctrl+s
  ExpectBar bar_filename_prompt
  Type "keys"
  Key Return
  ExpectBar bar_file_saved
  Answer kOk
  ExpectTitle "keys.GDS - $kTitle"
  ExpectFile shortcuts_keys.GDS "$run_dir/keys.GDS"
  Edit $(Crossing 11 4 4)
  ExpectTitle "keys.GDS * - $kTitle"
  Key ctrl+q
  ExpectBar bar_quit_changed
  Answer kYes
  ExpectExit 0
  ExpectOnlyFiles keys.GDS
}

# EndedFromOutside CODE [recovered]: the program ends with CODE within 5 s
# (a signal or a lost display, sent by the caller). With "recovered" it has
# written exactly one recovery file, named on its standard error; without,
# nothing at all. Sets recovered_file.
recovered_file=""
EndedFromOutside() {
  local expected="$1" recovered="${2:-}" lost_display="${3:-}"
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
    [ "${#found[@]}" = 1 ] && [ -f "${found[0]}" ] || fail "not one recovery file: ${found[*]}"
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

# Saves the design as saved.GDS, then clicks pin 0 six times more: its mode
# comes round to where it was, so the design is the one saved, unsaved.
SaveThenCycleBack() {
  Edit $(LeftPin 0) 1
  Press kSaveFile
  ExpectBar bar_filename_prompt
  Type "saved"
  Key Return
  ExpectBar bar_file_saved
  Answer kOk
  Edit $(LeftPin 0) 6
}

# 13. Ended from outside: SIGTERM or SIGHUP with unsaved changes writes them
# to a recovery file (the bytes Save File writes), names it on standard
# error and exits with 128 + the signal; with nothing unsaved nothing is
# written; a Program is cut short at once, leaving a whole chip file; and a
# display that goes away keeps the work too, ending with 129.
SessionSignals() {
  StartProgram
  ExpectStartScreen
  SaveThenCycleBack
  step="sending SIGTERM"
  kill -TERM "$program_pid"
  EndedFromOutside 143 recovered
  ExpectFile signals_saved.GDS "$recovered_file"
  cmp -s "$recovered_file" "$run_dir/saved.GDS" || fail "the recovery file differs from what Save File wrote"

  StartProgram
  ExpectStartScreen
  step="sending SIGHUP"
  kill -HUP "$program_pid"
  EndedFromOutside 129
  ExpectOnlyFiles

  StartProgram GDS_SIM_FILE=chip.cells
  ExpectStartScreen
  # A chip that was programmed before, all cells set; read again by the Program.
  { echo "gds-sim-chip 1"; for (( r = 0; r < 16; ++r )); do echo 111111111111111111111111; done; } >"$run_dir/chip.cells"
  Edit $(LeftPin 0) 1
  AskAndAnswer kProgram bar_program_changed_question kYes
  ExpectBar bar_programming 5
  step="sending SIGTERM while programming"
  kill -TERM "$program_pid"
  EndedFromOutside 143 recovered
  step="checking the chip file"
  [ "$(head -n 1 "$run_dir/chip.cells")" = "gds-sim-chip 1" ] && [ "$(wc -l <"$run_dir/chip.cells")" = 17 ] ||
    fail "the chip file is not a whole cells file: $(head -c 200 "$run_dir/chip.cells")"

  StartProgram
  ExpectStartScreen
  SaveThenCycleBack
  step="ending the X server"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  EndedFromOutside 129 recovered lost-display
  cmp -s "$recovered_file" "$run_dir/saved.GDS" || fail "the recovery file differs from what Save File wrote"
}

# Where a canvas pixel is clicked in a window whose picture is at scale
# $win_scale from ($win_left, $win_top): the middle of its block.
win_scale=1 win_left=0 win_top=0
PictureAt() { win_scale="$1" win_left="$2" win_top="$3"; }
InWindow() { echo $(( win_left + win_scale * $1 + win_scale / 2 )) $(( win_top + win_scale * $2 + win_scale / 2 )); }

# 14. The window on a bare X server of 2000x1600 (no window manager): it
# opens at the largest whole factor that fits, 3; Ctrl+Minus, Ctrl+Plus and
# Ctrl+0 change it; Alt+Enter covers the screen, letterboxed, and comes back;
# a resized window keeps the picture in its middle. Clicks land where the
# picture shows them, a press in the black margin does nothing, and our
# pointer is drawn only over the picture. GDS_VERBOSE=1 names the way the
# picture is shown.
SessionWindow() {
  local path="the window surface ("
  [ "${GDS_E2E_PRESENT:-}" = renderer ] && path="renderer (GDS_PRESENT=renderer)"
  StartProgram GDS_SCALE= GDS_VERBOSE=1
  ExpectStartScreen
  step="checking what GDS_VERBOSE=1 said"
  local said
  said="$(grep '^Window: ' "$work/stderr")"
  [[ "$said" == "Window: the picture is shown through "*"$path"*", scale 3" ]] ||
    fail "no line saying \"$path\" at scale 3 on stderr: $(head -n 3 "$work/stderr")"

  xdotool mousemove --window "$window" 300 200
  WindowShows 1920 1440 3 0 0
  Key ctrl+minus
  WindowShows 1280 960 2 0 0
  Key ctrl+minus
  WindowShows 640 480 1 0 0
  Key ctrl+minus
  WindowShows 640 480 1 0 0
  Key ctrl+plus
  WindowShows 1280 960 2 0 0
  Key ctrl+plus ctrl+plus  # no room for 4
  WindowShows 1920 1440 3 0 0
  Key ctrl+minus ctrl+0
  WindowShows 1920 1440 3 0 0

  Key alt+Return
  WindowShows 2000 1600 3 40 80
  PictureAt 3 40 80
  Edit $(InWindow $(LeftPin 0))
  Edit $(InWindow $(Crossing 11 5 5))
  ExpectScreen window_edited
  # Below the Quit button, in the margin: no click, and our pointer is not
  # left at the picture's edge.
  Click $(( 40 + 3 * 560 )) $(( 80 + 3 * 480 + 40 ))
  StaysOn window_edited 400
  WindowShows 2000 1600 3 40 80
  Key alt+Return
  WindowShows 1920 1440 3 0 0

  xdotool windowsize "$window" 1000 700
  WindowShows 1000 700 1 180 110
  PictureAt 1 180 110
  Edit $(InWindow $(Crossing 11 5 5))
  Edit $(InWindow $(BottomPin 11 0))
  ExpectScreen window_resized
  Click $(InWindow "${kQuit[@]}")
  ExpectBar bar_quit_changed
  Click $(InWindow "${kYes[@]}")
  ExpectExit 0 "$said"
}

case "$session" in
  editing) run=SessionEditing ;;
  edit_id) run=SessionEditId ;;
  files) run=SessionFiles ;;
  chip) run=SessionChip ;;
  wrong_chip) run=SessionWrongChip ;;
  no_cable) run=SessionNoCable ;;
  close_button) run=SessionCloseButton ;;
  quit) run=SessionQuit ;;
  trace) run=SessionTrace ;;
  undo) run=SessionUndo ;;
  open_file) run=SessionOpenFile ;;
  shortcuts) run=SessionShortcuts ;;
  signals) run=SessionSignals ;;
  window) run=SessionWindow screen=2000x1600 ;;
  *)
    echo "usage: sessions.sh editing|edit_id|files|chip|wrong_chip|no_cable|close_button|quit|trace|undo|open_file|shortcuts|signals|window" >&2
    exit 2
    ;;
esac
Begin "${screen:-}"
"$run"
End
