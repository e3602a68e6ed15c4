#!/usr/bin/env bash
# A passage of four notes in the middle of a twenty-note score, chosen with a
# click and a Shift+click, played by the model performance with "区間をくり返す"
# and "だんだん速く" from 90 %: a virtual MIDI port on a JACK server hears exactly
# those notes three times, at 90, 95 and 100 % of the bar's tempo, and then
# "目標の速さで弾けました。".
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3
HERE=$(cd "$(dirname "$0")" && pwd)

# Notes 1 to 20 are the keys 1 to 0 and Q to P, quarter notes at a whole note
# of 1800 ms. The passage is notes 9 to 12: keys 9, 0, Q, W, note numbers 68 to 71.
SCORE=$E2E_DIR/twenty.txt
lines=()
for k in 1 2 3 4 5 6 7 8 9 0 Q W E R T Y U I O P; do lines+=("${k}04  "); done
e2e_write_score "$SCORE" "  1800にじゅう" "${lines[@]}"

# The songs' passages (in the practice record, or the INI file) are kept under
# the test's own folder, so no earlier run's settings come back; the messages
# shown go to the program's log.
export XDG_CONFIG_HOME=$E2E_DIR/config XDG_DATA_HOME=$E2E_DIR/data
export QT_LOGGING_RULES="kelvitan.messages.info=true"
e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$SCORE"
e2e_start_mididump
sleep 0.5 # the score opens once the event loop runs
e2e_focus "$KV_WIN"

# The note label of row 0, column N: 120 + 600 (N - 1), 960 twips; 612 x 372.
note_cell() {
  local mb
  mb=$(e2e_menubar_height "$KV_WIN")
  xdotool mousemove --window "$KV_WIN" $(((120 + 600 * ($1 - 1) + 306) / 15)) $(((960 + 186) / 15 + mb))
}
note_cell 9
xdotool click 1
note_cell 12
xdotool keydown Shift_L click 1 keyup Shift_L
sleep 0.3

# Option menu item N (0 is "音色の変更"; Down skips the separators): 12 is
# "区間をくり返す", 14 "だんだん速く", 15 its settings (9 and 10 are the timed
# run's two items); 11, "区間を解除", is enabled only with a passage set, so a
# wrong count shows as wrong notes.
option_item() {
  local n=$1 i shown
  e2e_open_file_menu "$KV_WIN"
  shown=$(e2e_program_windows)
  xdotool key Right
  e2e_wait_menus 2 "$shown"
  # On a busy machine the menu takes a moment to make its first item active;
  # keys before that would count from nothing.
  sleep 0.3
  for ((i = 0; i < n; i++)); do
    xdotool key Down
    sleep 0.05
  done
  xdotool key Return
}
option_item 12
e2e_wait_menus 1
option_item 14
e2e_wait_menus 1
option_item 15
e2e_wait_menus 2 # the trainer's dialog, its start box focused
sleep 0.3
e2e_focus "$(e2e_program_windows | grep -vx "$KV_WIN" | head -n 1)"
# Typed, not stepped: a spin box steps on by itself while an arrow key is held,
# and a busy machine delivers the release late.
xdotool key ctrl+a
xdotool type --delay 100 90
xdotool key Return
e2e_wait_menus 1
e2e_focus "$KV_WIN"

close_box() {
  e2e_wait_windows 2 30 || e2e_fail "no message box after the $1"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the message box after the $1 did not close"
}

# Whole notes of 2000 ms at 90 %, 1895 at 95 % (1894.7), 1800 at 100 %. A run
# spoiled by a JACK xrun (the dump loses or misdates events) is played again.
for ((attempt = 1; attempt <= E2E_TIMING_ATTEMPTS; attempt++)); do
  e2e_timing_pause "$attempt"
  e2e_midi_mark
  before=$(e2e_xruns)
  e2e_click_twips "$KV_WIN" 6480 5880 1575 375 # "模範演奏"
  close_box "passes"
  sleep 0.3
  tail -n +$((E2E_MIDI_FROM + 1)) "$E2E_DUMP" >"$E2E_DIR/attempt.txt"
  rc=0
  python3 "$HERE/passage_timing.py" "$E2E_DIR/attempt.txt" 48000 "${E2E_TIMING_TOLERANCE_MS:-5}" \
    68,69,70,71 2000 1895 1800 || rc=$?
  [ "$rc" -eq 0 ] && break
  if [ "$(e2e_xruns)" -eq "$before" ]; then
    [ "$rc" -eq 2 ] || e2e_fail "passage: wrong messages"
    e2e_fail "passage: note times out of tolerance"
  fi
  e2e_log "JACK xruns during attempt $attempt; playing again"
  [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ] || e2e_spoiled_throughout "passage"
  e2e_focus "$KV_WIN"
done
grep -q "目標の速さで弾けました。" "$E2E_DIR/kelvitan.log" || e2e_fail "no goal message in the log"

e2e_pass
