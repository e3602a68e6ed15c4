#!/usr/bin/env bash
# The model performance of a score given on the command line, heard through a
# virtual MIDI port on a JACK server: the messages and the time of each note; then
# Esc breaks a second performance off after its first note.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3
HERE=$(cd "$(dirname "$0")" && pwd)

# At a whole note of 900 ms: quarter 225, eighth 112 (112.5 to even), sixteenth 56,
# dotted eighth 169, dotted sixteenth 84, thirty-second 28. Lower-case "g" plays
# like "G"; "0" is key index 9.
SCORE=$E2E_DIR/score.txt
e2e_write_score "$SCORE" "  0900テスト" \
  "E04  え" "T08  て" "U16  う" "I081 い" " 08  " " 161 " "Q04  く" "g32  じ" "016  ぜ"
ITEMS=(72:04:0 74:08:0 76:16:0 77:08:1 -:08:0 -:16:1 70:04:0 84:32:0 69:16:0)

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$SCORE"
e2e_start_mididump
sleep 0.5 # the score opens once the event loop runs

# "模範演奏": 6480, 5880 twips, 1575 x 375.
play() { e2e_click_twips "$KV_WIN" 6480 5880 1575 375; }

# close_box TEXT: the message box (a second window titled "Kelvitan") is there;
# Return closes it.
close_box() {
  e2e_wait_windows 2 10 || e2e_fail "no message box after the $1"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the message box after the $1 did not close"
}

# The times are read from JACK's frame counter, which an xrun of the dummy
# driver (a late wake-up of the server on a busy machine) throws off, and the
# dump can lose events in one; a run spoiled so is played again. Wrong messages
# or times without an xrun fail at once.
for ((attempt = 1; attempt <= E2E_TIMING_ATTEMPTS; attempt++)); do
  e2e_timing_pause "$attempt"
  e2e_midi_mark
  before=$(e2e_xruns)
  play
  close_box "performance"
  sleep 0.3
  tail -n +$((E2E_MIDI_FROM + 1)) "$E2E_DUMP" >"$E2E_DIR/attempt.txt"
  rc=0
  python3 "$HERE/model_timing.py" "$E2E_DIR/attempt.txt" 48000 900 "${E2E_TIMING_TOLERANCE_MS:-5}" \
    "${ITEMS[@]}" || rc=$?
  [ "$rc" -eq 0 ] && break
  if [ "$(e2e_xruns)" -eq "$before" ]; then
    [ "$rc" -eq 2 ] || e2e_fail "model performance: wrong messages"
    e2e_fail "model performance: note times out of tolerance"
  fi
  e2e_log "JACK xruns during attempt $attempt; playing again"
  [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ] || e2e_spoiled_throughout "model performance"
done

# Esc released while the first note (225 ms) sounds: it plays to its end, the
# release is handled after it (note off for note 60, as the release of key index
# 0) and nothing more is sent.
stopped_by_esc() {
  e2e_focus "$KV_WIN"
  play
  e2e_wait_midi 1 || e2e_fail "the second performance did not start"
  xdotool key Escape
  close_box "interruption"
}
e2e_midi_section "stopped by Esc" stopped_by_esc "90 48 79" "b0 78 00" "90 3c 00"

# Four equal notes at a whole note of 3600 ms (900 ms each), and "e" tapped
# 0.3 s into the first: the key sounds in the pass after note 1, its note off
# comes before note 2 begins, and note 2 plays to its end.
FOUR=$E2E_DIR/four.txt
e2e_write_score "$FOUR" "  3600よっつ" "E04  あ" "E04  い" "E04  う" "E04  え"
e2e_stop "$KV_PID"
e2e_start_program --midi-virtual "$FOUR"
e2e_wait_for 10 bash -c "timeout 5 jack_lsp | grep -i kelvitan" || e2e_fail "no MIDI port"
timeout 5 jack_connect "$(timeout 5 jack_lsp | grep -i kelvitan | head -n 1)" kvdump:input
sleep 0.5
FOUR_EXPECTED=("90 48 79" "b0 78 00" "b0 78 00" "90 48 79" "90 48 00"
  "90 48 79" "b0 78 00" "90 48 79" "b0 78 00" "90 48 79" "b0 78 00" "b0 78 00")
key_in_note_1() {
  e2e_focus "$KV_WIN"
  play
  e2e_wait_midi 1 || e2e_fail "the performance of four notes did not start"
  sleep 0.3
  xdotool key e
  close_box "performance of four notes"
}
e2e_midi_section "a key tapped in note 1" key_in_note_1 "${FOUR_EXPECTED[@]}"

e2e_pass
