#!/usr/bin/env bash
# A second copy started while the first runs shows no window and ends with exit
# code 0; the first plays on. Once the first has ended, by "終了" or killed, the
# program starts again.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual
FIRST=$KV_PID
e2e_start_mididump

# second_copy: starts another copy, watches the windows while it runs, and fails
# unless it ends with 0 within 5 s having shown no second window.
second_copy() {
  QT_QPA_PLATFORM=xcb "$KELVITAN" --midi-virtual >"$E2E_DIR/second.log" 2>&1 &
  local pid=$! most=0 n rc
  e2e_track "$pid"
  local end=$((SECONDS + 5))
  while kill -0 "$pid" 2>/dev/null; do
    n=$(e2e_windows | wc -l)
    [ "$n" -gt "$most" ] && most=$n
    [ "$SECONDS" -lt "$end" ] || e2e_fail "the second copy still runs after 5 s"
    sleep 0.02
  done
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || e2e_fail "the second copy ended with exit code $rc"
  [ "$most" -le 1 ] || e2e_fail "a second window showed ($most windows titled Kelvitan)"
  n=$(timeout 5 jack_lsp | grep -ci kelvitan || true)
  [ "$n" -eq 1 ] || e2e_fail "$n Kelvitan MIDI ports, expected the first copy's one"
  e2e_log "second copy ended at once with exit code 0, no window"
}

second_copy
second_copy
# Started without options, the copy checks for the first before it even opens
# the display; it must end just as quietly.
rc=0
QT_QPA_PLATFORM=xcb timeout 5 "$KELVITAN" >"$E2E_DIR/plain.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "a copy started without options ended with $rc"
[ "$(e2e_windows | wc -l)" -eq 1 ] || e2e_fail "a copy started without options showed a window"
kill -0 "$FIRST" || e2e_fail "the first copy is gone"
[ "$(e2e_windows | wc -l)" -eq 1 ] || e2e_fail "expected exactly one window"
key_e() {
  e2e_focus "$KV_WIN"
  xdotool key e
}
e2e_midi_section "first copy still plays" key_e "b0 78 00" "90 48 79" "90 48 00"

# "終了", the fifth of the program's own items of "File" and the fourth that can be
# chosen (the save item waits for a file to be opened), counted from the top so the
# items added after it do not move it: the program ends with exit code 0. Once its
# window is gone a new copy starts, even while the first still closes its JACK
# client.
e2e_open_file_menu "$KV_WIN"
xdotool key Down Down Down Down Return
e2e_wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Kelvitan\$' 2>/dev/null)\" ]" ||
  e2e_fail "\"終了\" left the window"
e2e_start_program --midi-virtual
e2e_log "a new copy starts once the window of the first is gone"
e2e_wait_for 10 bash -c "! kill -0 $FIRST" || e2e_fail "\"終了\" did not end the program"
rc=0
wait "$FIRST" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "\"終了\" ended the program with exit code $rc"
e2e_log "\"終了\" ended the first copy with exit code 0"

# The lock goes with the copy that held it, also when that copy is killed.
kill -KILL "$KV_PID"
wait "$KV_PID" 2>/dev/null || true
e2e_wait_for 5 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Kelvitan\$' 2>/dev/null)\" ]" ||
  e2e_fail "the killed copy's window stays"
e2e_start_program --midi-virtual
e2e_log "a new copy starts after the killed one"

# With a JACK server running, the built-in synthesizer plays there, at the
# server's period, before PulseAudio.
e2e_stop "$KV_PID"
e2e_start_program
e2e_wait_for 10 bash -c "timeout 5 jack_lsp | grep -qx 'Kelvitan:left'" ||
  e2e_fail "the built-in synthesizer has no JACK output: $(timeout 5 jack_lsp | paste -sd ' ')"
e2e_log "the built-in synthesizer plays through the running JACK server"

e2e_log "PASS"
