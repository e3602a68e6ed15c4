#!/usr/bin/env bash
# An imported song's accompaniment in the model performance, heard through a virtual
# MIDI port on a JACK server: the melody on channel 1, the other parts on theirs (the
# piano, which came on channel 1, moved to channel 2), every note on its time. Then the
# same in a timed run: after the count-in's clicks, at the song's tempo.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3
HERE=$(cd "$(dirname "$0")" && pwd)

SONG=$E2E_DIR/song.mid
python3 "$HERE/accompaniment_song.py" "$SONG" || e2e_fail "cannot write the song"

# The dump counts time in whole cycles of the server: a message sent within a cycle is
# stamped at its end. Every time is checked to 2 ms plus that one period.
E2E_JACK_PERIOD=${E2E_JACK_PERIOD:-128}
tolerance=$(python3 -c "print(2 + $E2E_JACK_PERIOD * 1000 / 48000)")
e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$SONG"
# Two tracks can be the melody: the track dialog asks, the named melody preselected.
e2e_wait_windows 1 10
dialog=""
for _ in $(seq 1 100); do
  dialog=$(xdotool search --onlyvisible --name 'トラックの選択' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || e2e_fail "no track dialog"
e2e_focus "$dialog"
xdotool key Return
sleep 0.5
e2e_start_mididump

play() { e2e_click_twips "$KV_WIN" 6480 5880 1575 375; }
close_box() {
  e2e_wait_windows 2 15 || e2e_fail "no message box after the $1"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the message box after the $1 did not close"
}

clean=0 # runs out of tolerance without a late cycle
for ((attempt = 1; attempt <= E2E_TIMING_ATTEMPTS; attempt++)); do
  e2e_timing_pause "$attempt"
  e2e_midi_mark
  before=$(e2e_xruns)
  e2e_focus "$KV_WIN"
  play
  close_box "performance"
  sleep 0.3
  tail -n +$((E2E_MIDI_FROM + 1)) "$E2E_DUMP" >"$E2E_DIR/attempt.txt"
  rc=0
  python3 "$HERE/accompaniment_timing.py" "$E2E_DIR/attempt.txt" 48000 \
    "${E2E_ACCOMPANIMENT_TOLERANCE_MS:-$tolerance}" || rc=$?
  [ "$rc" -eq 0 ] && break
  # Wrong messages fail at once, unless the server lost events in a late cycle. A time
  # out of tolerance is measured again: on a machine loaded far beyond its cores a wake-up
  # can come late once, while a fault of the schedule misses in every run.
  if [ "$(e2e_xruns)" -eq "$before" ]; then
    [ "$rc" -eq 2 ] || e2e_fail "accompaniment: wrong messages"
    clean=$((clean + 1))
  fi
  e2e_log "attempt $attempt spoiled ($(($(e2e_xruns) - before)) JACK xruns); playing again"
  [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ] || e2e_spoiled_throughout "accompaniment" "$clean"
done
[ -n "$E2E_UNMEASURED" ] || e2e_log "model performance: PASS"

# Option > "テンポに合わせて弾く" (9 down from "音色の変更").
e2e_open_file_menu "$KV_WIN"
shown=$(e2e_program_windows)
xdotool key Right
e2e_wait_menus 2 "$shown"
for _ in $(seq 1 9); do
  xdotool key Down
done
xdotool key Return
e2e_wait_menus 1
start() { e2e_click_twips "$KV_WIN" 8160 5880 1575 375; }

# Nobody plays: the run marks every note missed and ends with its message.
clean=0 # runs out of tolerance without a late cycle
for ((attempt = 1; attempt <= E2E_TIMING_ATTEMPTS; attempt++)); do
  e2e_timing_pause "$attempt"
  e2e_midi_mark
  before=$(e2e_xruns)
  e2e_focus "$KV_WIN"
  start
  close_box "timed run"
  sleep 0.3
  tail -n +$((E2E_MIDI_FROM + 1)) "$E2E_DUMP" >"$E2E_DIR/attempt.txt"
  rc=0
  python3 "$HERE/accompaniment_timing.py" "$E2E_DIR/attempt.txt" 48000 \
    "${E2E_ACCOMPANIMENT_TOLERANCE_MS:-$tolerance}" timed || rc=$?
  [ "$rc" -eq 0 ] && break
  if [ "$(e2e_xruns)" -eq "$before" ]; then
    [ "$rc" -eq 2 ] || e2e_fail "accompaniment in the timed run: wrong messages"
    clean=$((clean + 1))
  fi
  e2e_log "attempt $attempt spoiled ($(($(e2e_xruns) - before)) JACK xruns); playing again"
  [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ] || e2e_spoiled_throughout "accompaniment in the timed run" "$clean"
done
e2e_pass
