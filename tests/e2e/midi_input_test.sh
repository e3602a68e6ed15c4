#!/usr/bin/env bash
# A MIDI keyboard on a JACK server, connected with --midi-in: a three-note melody
# played into a graded practice performance scores 100 %, a wrong note counts
# as wrong, the notes sound through the output with their velocity, and pulling
# the keyboard's port away leaves the program running with its message shown.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
[ -x "$PY" ] && "$PY" -c 'import jack' 2>/dev/null ||
  e2e_skip "python3-jack-client is not installed (scripts/setup.sh installs it)"

SCORE=$E2E_DIR/melody.txt
e2e_write_score "$SCORE" "  0900メロディー" "E04  え" "T04  て" "U04  う"

e2e_start_xvfb
# A long period: the Python sender must finish each cycle in time, or its events are lost.
E2E_JACK_PERIOD=1024 e2e_start_jack

# The keyboard: a sender reading its messages from a pipe kept open here.
FIFO=$E2E_DIR/keys
mkfifo "$FIFO"
"$PY" "$HERE/midi_sender.py" <"$FIFO" >"$E2E_DIR/sender.log" 2>&1 &
SENDER=$!
e2e_track "$SENDER"
exec 5>"$FIFO"
e2e_wait_for 10 grep -qx ready "$E2E_DIR/sender.log" || e2e_fail "the MIDI sender did not start"

export QT_LOGGING_RULES="kelvitan.messages.info=true"
e2e_start_program --midi-virtual --midi-in kvsend:out "$SCORE"
e2e_start_mididump
e2e_wait_for 10 bash -c "timeout 5 jack_lsp -c kvsend:out | grep -qi kelvitan" ||
  e2e_fail "the program did not connect to the keyboard's port"
sleep 0.5 # the score opens once the event loop runs
LOG=$E2E_DIR/kelvitan.log

# play NOTE...: each a note on (velocity 0x50), held a moment, and a note off.
play() {
  local n
  for n in "$@"; do
    printf '90 %02x 50\n' "$n" >&5
    sleep 0.15
    printf '80 %02x 00\n' "$n" >&5
    sleep 0.15
  done
}

# option_item N: Option's item N (0 "音色の変更", ..., 5 "採点機能を使用する。"),
# walked to with the arrow keys from "File" as the menus have no access keys.
option_item() {
  local n=$1 i shown
  e2e_open_file_menu "$KV_WIN"
  shown=$(e2e_program_windows)
  xdotool key Right
  e2e_wait_menus 2 "$shown"
  for ((i = 0; i < n; i++)); do
    xdotool key Down
  done
  xdotool key Return
  e2e_wait_menus 1
  e2e_focus "$KV_WIN"
}

# "演奏開始": 8160, 5880 twips, 1575 x 375.
start_practice() { e2e_click_twips "$KV_WIN" 8160 5880 1575 375; }

# grade TEXT: the grade's message box shows with TEXT, and Return closes it.
grade() {
  e2e_wait_windows 2 10 || e2e_fail "no grade after the melody"
  # The latest grade: a practice played again has the earlier ones in the log too.
  e2e_wait_for 5 bash -c "grep -a 正解率 '$LOG' | tail -n 1 | grep -q '$1'" ||
    e2e_fail "the grade does not read '$1': $(grep -a 正解 "$LOG" | tail -n 1)"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the grade did not close"
  e2e_log "grade: $1"
}

option_item 5 # grading on: every release advances, right ones count
# practise GRADE NOTE...: a practice of NOTE... ends with GRADE.
practise() {
  local want=$1
  shift
  start_practice
  sleep 0.3
  play "$@"
  grade "$want"
}
right_melody() { practise "正解率は100%です。" 72 74 76; }
# Each note as the computer key of its pitch sounds it, with the keyboard's velocity.
e2e_midi_section "the melody sounds" right_melody \
  "b0 78 00" "90 48 50" "90 48 00" "b0 78 00" "90 4a 50" "90 4a 00" "b0 78 00" "90 4c 50" "90 4c 00"

# A wrong second note still moves on with "１音引く毎に先へ進む", and is not counted.
wrong_melody() { practise "正解率は66%です。" 72 75 76; }
e2e_midi_section "the melody with a wrong note sounds" wrong_melody \
  "b0 78 00" "90 48 50" "90 48 00" "b0 78 00" "90 4b 50" "90 4b 00" "b0 78 00" "90 4c 50" "90 4c 00"

# A flood from the keyboard (about 16,000 messages a second, as much as its port
# takes) during a model performance: the keys held back in each note come out in
# one pass, yet no more goes to the output port than its buffer holds (JACK says
# "does not have enough room" for each event it loses), and no note is left sounding.
e2e_midi_mark
e2e_focus "$KV_WIN"
e2e_click_twips "$KV_WIN" 6480 5880 1575 375 # "模範演奏"
"$PY" -c '
import random
random.seed(7)
for _ in range(15000):
    n = random.randrange(48, 85)
    print("90 %02x 50\n80 %02x 00" % (n, n))
' >&5
e2e_wait_windows 2 10 || e2e_fail "no message box after the model performance in a flood"
sleep 2 # the rest of the flood, dropped while the box shows
e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
xdotool key Return
e2e_wait_windows 1 5 || e2e_fail "the box after the model performance in a flood did not close"
sleep 0.5
LOST=$(grep -c "does not have enough room" "$LOG" || true)
[ "$LOST" -eq 0 ] || e2e_fail "the output port overflowed in the flood: $LOST events lost"
SOUNDING=$(e2e_midi_bytes | awk '
  $1 == "90" { on[$2] = ($3 != "00") }
  $1 == "80" { on[$2] = 0 }
  $1 == "b0" && $2 == "78" { delete on }
  END { for (n in on) if (on[n]) printf "%s ", n }')
[ -z "$SOUNDING" ] || e2e_fail "notes left sounding after the flood: $SOUNDING"
e2e_log "flood: $(e2e_midi_bytes | wc -l) messages out, none lost by the port, nothing left sounding; $(grep -a "messages of a flood" "$LOG" | tail -n 1)"

# Unplugged: the keyboard's client goes away while connected.
e2e_stop "$SENDER"
e2e_wait_for 10 grep -q "MIDI入力が切断されました。" "$LOG" || e2e_fail "no message for the unplugged keyboard"
sleep 1.5
kill -0 "$KV_PID" 2>/dev/null || e2e_fail "the program ended when the keyboard went away"
[ "$(grep -c "MIDI入力が切断されました。" "$LOG")" -eq 1 ] || e2e_fail "the message showed more than once"
[ -n "$(e2e_main_window)" ] || e2e_fail "the window is gone"
# The computer keys still play.
key_e() {
  e2e_focus "$KV_WIN"
  xdotool key e
}
e2e_midi_section "computer key after unplugging" key_e "b0 78 00" "90 48 79" "90 48 00"

e2e_log "PASS"
