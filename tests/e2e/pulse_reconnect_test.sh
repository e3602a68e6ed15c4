#!/usr/bin/env bash
# The PulseAudio server goes away under the running program (killed, as in a
# crash) and starts again at the same place: the program keeps running, its
# stream comes back by itself, and a key pressed after the restart sounds.
source "$(dirname "$0")/lib.sh"
e2e_check_binary "${1:-}"
e2e_need python3
HERE=$(cd "$(dirname "$0")" && pwd)
RATE=48000

e2e_start_xvfb
e2e_start_pulse
PULSE_PID=${E2E_PIDS[-1]}
e2e_start_program
e2e_wait_for 10 bash -c "pactl list short sink-inputs | grep -q ." ||
  e2e_fail "the program's stream never reached the server"

# A note held when the server goes ends with it: it does not sound on when the
# server is back, though its key is still down.
e2e_focus "$KV_WIN"
xdotool keydown e
sleep 0.3
kill -KILL "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null || true
sleep 1
kill -0 "$KV_PID" || e2e_fail "the program ended with its sound server"
e2e_start_pulse
e2e_wait_for 15 bash -c "pactl list short sink-inputs | grep -q ." ||
  e2e_fail "the program did not reconnect within 15 s"
e2e_log "stream back: $(pactl list short sink-inputs)"

REC=$E2E_DIR/monitor.raw
parec --device=kv.monitor --format=s16le --channels=1 --rate=$RATE --latency-msec=25 >"$REC" \
  2>"$E2E_DIR/parec.log" &
e2e_track $!
e2e_wait_for 10 test -s "$REC" || e2e_fail "no data from the sink's monitor"
pos() { stat -c %s "$REC"; }
level() { python3 "$HERE/audio.py" "$REC" $RATE "$1" "$2" | sed 's/.*rms=\([^ ]*\).*/\1/'; }

sleep 0.6
before=$(level 0 "$(pos)") # the key "e" still down
xdotool keyup e
xdotool keydown g
down=$(pos)
sleep 1
xdotool keyup g
up=$(pos)
held=$(level $((down + RATE / 5)) "$up")
e2e_log "after the restart: rms $before before the key, $held while held"
python3 -c "import sys; sys.exit(0 if float('$before') < 2e-5 else 1)" ||
  e2e_fail "the note held across the restart still sounds (rms $before)"
python3 -c "import sys; sys.exit(0 if float('$held') > 1e-4 else 1)" ||
  e2e_fail "a key after the restart is silent (rms $held)"
kill -0 "$KV_PID" || e2e_fail "the program ended"
e2e_log "PASS"
