#!/usr/bin/env bash
# The built-in synthesizer is heard through a PulseAudio server with the buffer
# the program says (1024 frames by default): a key held 2 s sounds without
# dropouts, a released key falls silent, and "E" and "G" sound notes 72 and
# 84, an octave apart. The piano, chosen from the menu, has no detuned voices to
# blur the pitch.
source "$(dirname "$0")/lib.sh"
e2e_check_binary "${1:-}"
e2e_need python3 sox
HERE=$(cd "$(dirname "$0")" && pwd)

# Options are read before any display is opened: without one, a buffer outside
# 64 to 4096 frames is refused with a line that says so, and --help answers.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$KELVITAN" "$@"; }
for bad in 20 5000 many; do
  rc=0
  nodisplay --audio-buffer "$bad" >"$E2E_DIR/bad.log" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] && grep -q -- "--audio-buffer takes a number of frames from 64 to 4096, not \"$bad\"" \
    "$E2E_DIR/bad.log" || e2e_fail "--audio-buffer $bad: exit $rc, $(cat "$E2E_DIR/bad.log")"
done
rc=0
nodisplay --help >"$E2E_DIR/help.txt" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "--help without a display: exit $rc, $(cat "$E2E_DIR/help.txt")"
grep -q -- "--audio-buffer <FRAMES>" "$E2E_DIR/help.txt" || e2e_fail "--help does not name --audio-buffer"

e2e_start_xvfb
e2e_start_pulse
e2e_start_program
e2e_choose_instrument "$KV_WIN" 1
# The stream's whole buffer is the 1024 frames the status bar reports: 21.33 ms.
grep -q "Requested tlength=21.33 ms" "$E2E_DIR/pulse.log" ||
  e2e_fail "the stream did not ask PulseAudio for 1024 frames: $(grep -i tlength "$E2E_DIR/pulse.log")"

# One recording for the whole run; the file's size at each step tells where that
# step lies in it (48000 samples of 2 bytes a second, the synthesizer's own rate,
# so nothing is resampled).
RATE=48000
REC=$E2E_DIR/monitor.raw
parec --device=kv.monitor --format=s16le --channels=1 --rate=$RATE --latency-msec=25 >"$REC" \
  2>"$E2E_DIR/parec.log" &
e2e_track $!
e2e_wait_for 10 test -s "$REC" || e2e_fail "no data from the sink's monitor"
pos() { stat -c %s "$REC"; }
ms() { echo $(($1 * RATE * 2 / 1000)); }

# measure NAME FROM TO [--pitch]: sets NAME_rms, NAME_peak, NAME_gaps (NAME_freq)
# for a stretch of the recording.
measure() {
  local out kv
  out=$(python3 "$HERE/audio.py" ${4:-} "$REC" $RATE "$2" "$3")
  e2e_log "$1: $out"
  for kv in $out; do printf -v "${1}_${kv%%=*}" '%s' "${kv#*=}"; done
}

sleep 0.5
measure idle 0 "$(pos)"

# hold KEY NAME SECONDS: holds the key, then leaves it 2 s. The file position
# lags the key by the server's latency, some tens of milliseconds at most.
hold() {
  local key=$1 name=$2 down up
  xdotool keydown "$key"
  down=$(pos)
  sleep "$3"
  xdotool keyup "$key"
  up=$(pos)
  sleep 2
  printf -v "${name}_down" '%s' "$down"
  # From the attack to the last half second: pitch and dropouts; the last half
  # second before the release: still sounding; from 1 s after the release:
  # silent again.
  measure "${name}_held" $((down + $(ms 150))) $((up - $(ms 450))) --pitch
  measure "${name}_late" $((up - $(ms 600))) $((up - $(ms 100)))
  measure "${name}_after" $((up + $(ms 1000))) $((up + $(ms 1800)))
}

# A machine-wide stall (a virtual machine whose host takes its processors for
# a while) drops out any stream, the synthesizer's as well; a hold spoiled so
# is played again, up to three times. A buffer too small for the machine drops
# out in every attempt.
for attempt in 1 2 3; do
  hold e E 2.6
  [ "${E_held_gaps%.*}" -le 2 ] && break
  e2e_log "E held: $E_held_gaps dropouts in attempt $attempt"
done
for attempt in 1 2 3; do
  hold g G 1.6
  [ "${G_held_gaps%.*}" -le 2 ] && break
  e2e_log "G held: $G_held_gaps dropouts in attempt $attempt"
done

python3 - "$idle_rms" \
  "$E_held_freq" "$E_held_gaps" "$E_late_rms" "$E_after_rms" \
  "$G_held_freq" "$G_held_gaps" "$G_late_rms" "$G_after_rms" <<'EOF' || e2e_fail "sound check"
import math
import sys
v = list(map(float, sys.argv[1:]))
idle, notes = v[0], {"E": (v[1:5], 72), "G": (v[5:9], 84)}
SOUND, SILENCE = 1e-4, 2e-5  # -80 and -94 dBFS; a held note measures far above both
errors = []
if idle > SILENCE:
    errors.append(f"sound before any key: rms {idle}")
freqs = {}
for name, ((freq, gaps, late, after), want) in notes.items():
    freqs[name] = freq
    if late < SOUND:
        errors.append(f"{name} held: silent before the release (rms {late})")
    # A dropout of a third of a millisecond is heard as a click; one or two may
    # come from a busy machine, more are the program's.
    if gaps > 2:
        errors.append(f"{name} held: {gaps:.0f} dropouts")
    note = round(69 + 12 * math.log2(freq / 440)) if freq > 0 else None
    if note != want:
        errors.append(f"{name} held: pitch {freq} Hz is note {note}, expected {want}")
    if after > SILENCE:
        errors.append(f"{name} released: still sounding 1 s later (rms {after})")
ratio = freqs["G"] / freqs["E"] if freqs["E"] else 0
if abs(ratio - 2) > 0.06:
    errors.append(f"G/E pitch ratio {ratio:.3f}, expected 2 (one octave)")
for e in errors:
    print("  " + e)
print(f"  E {freqs['E']:.1f} Hz, G {freqs['G']:.1f} Hz, ratio {ratio:.3f}")
sys.exit(1 if errors else 0)
EOF

# sox reads the same recording: its figures confirm the held note is not silent.
sox_rms=$(dd if="$REC" iflag=skip_bytes,count_bytes skip=$((E_down + $(ms 150))) count=$(ms 800) \
  bs=64k status=none | sox -t raw -r $RATE -e signed -b 16 -c 1 - -n stat 2>&1 |
  awk '/RMS +amplitude/ {print $3}')
e2e_log "sox RMS amplitude of E held: $sox_rms"
python3 -c "import sys; sys.exit(0 if float('$sox_rms') > 1e-4 else 1)" ||
  e2e_fail "sox finds E silent (RMS $sox_rms)"

e2e_log "PASS"
