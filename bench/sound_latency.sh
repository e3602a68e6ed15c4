#!/usr/bin/env bash
# Key press to sound out of the sound server, dropouts of a held note and
# processor use, for the built-in synthesizer beside VMPK (with FluidSynth, and
# with its default synthesizer) in the same runs, each program on a null sink of
# its own: on a PulseAudio server and on a PipeWire server (its PulseAudio
# interface, as a Debian desktop runs it), quiet and loaded (four busy loops
# beside it), ROUNDS rounds each; then once through a JACK server with a
# 128-frame period.
#   bench/sound_latency.sh KELVITAN_BINARY [PRESSES (20)] [HOLD_SECONDS (4)] [ROUNDS (3)]
# SERVERS="pulse pipewire" and MODES="quiet loaded" choose what runs; JACK=0
# leaves JACK out, VMPK=0 the peer (for a quick trial of the program alone);
# PRESS_GAP_S=3 leaves the synth time to fall silent before every press. The
# PulseAudio server shares memory with its clients, as a desktop's does;
# PULSE_SHM=0 sends all audio over its socket instead, as the tests' server does.
# The tables give min / median / max over the rounds of each
# round's median and 90th percentile, the dropouts a second of the hold, and
# the processor use (percent of one core) of the program and of the server it
# keeps busy, with the window open and nothing played ("idle") and while a
# note is held. VMPK is a test dependency (scripts/setup.sh --test).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
KELVITAN=$1
PRESSES=${2:-20}
HOLD=${3:-4}
ROUNDS=${4:-3}
SERVERS=${SERVERS:-pulse pipewire}
MODES=${MODES:-quiet loaded}

source "$ROOT/tests/e2e/lib.sh"
trap - INT TERM
export E2E_PULSE_SHM=${PULSE_SHM:-1}
e2e_need python3 parec pactl xdotool
RAW=$E2E_DIR/rounds.txt
: >"$RAW"

e2e_start_xvfb 2>/dev/null

stop_server() {
  local pid
  for pid in ${SERVER_PIDS//,/ }; do e2e_stop "$pid"; done
  unset PULSE_SERVER
}

start_load() {
  LOAD_PIDS=()
  local i
  for i in 1 2 3 4; do
    bash -c 'while :; do :; done' &
    LOAD_PIDS+=($!)
    e2e_track $!
  done
}

stop_load() {
  local pid
  for pid in "${LOAD_PIDS[@]}"; do e2e_stop "$pid"; done
  LOAD_PIDS=()
}

# VMPK reads ~/.config/vmpk.sourceforge.net/VMPK.conf (0.8.8; older versions
# the long name): both are written. Its FluidSynth output on PulseAudio, with
# FluidSynth's default buffer and the General MIDI SoundFont.
VMPK_FLUID=$E2E_DIR/vmpk-fluid
VMPK_PLAIN=$E2E_DIR/vmpk-plain
mkdir -p "$VMPK_FLUID/.config/vmpk.sourceforge.net" "$VMPK_PLAIN/.config"
for f in "VMPK.conf" "VMPK-Virtual MIDI Piano Keyboard.conf"; do
  cat >"$VMPK_FLUID/.config/vmpk.sourceforge.net/$f" <<EOF
[Connections]
InEnabled=false
OutputDriver=FluidSynth
OutPort=FluidSynth

[FluidSynth]
AudioDriver=pulseaudio
InstrumentsDefinition=/usr/share/sounds/sf2/FluidR3_GM.sf2

[Preferences]
AlwaysOnTop=false
EOF
done

# run SERVER MODE ROUND PROGRAM SINK KEY WINDOW_NAME WANT_APP COMMAND...: starts
# the program on its own null sink, checks that the stream is the one meant
# (application.name WANT_APP), measures, and adds a line to $RAW.
run() {
  local server=$1 mode=$2 round=$3 program=$4 sink=$5 key=$6 name=$7 want=$8
  shift 8
  pactl load-module module-null-sink sink_name="$sink" rate=48000 channels=2 >/dev/null
  PULSE_SINK=$sink QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$@" >"$E2E_DIR/$sink.log" 2>&1 &
  local pid=$!
  e2e_track "$pid"
  local win="" line app
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    line="error=no-window"
  else
    sleep 1.5 # the synthesizer and its SoundFont are ready
    app=$(pactl list sink-inputs | grep -o 'application.name = "[^"]*"' | tail -n 1 |
      sed 's/.*= "\(.*\)"/\1/')
    if [ "$app" != "$want" ]; then
      line="error=stream-is-${app:-none}"
    else
      e2e_focus "$win"
      line=$(python3 "$HERE/sound_latency.py" pulse "$sink.monitor" "$key" "$PRESSES" "$HOLD" \
        "$pid,$SERVER_PIDS" || echo "error=no-sound")
    fi
  fi
  echo "server=$server mode=$mode round=$round program=$program $line" | tee -a "$RAW" >&2
  e2e_stop "$pid"
}

for server in $SERVERS; do
  if [ "$server" = pulse ]; then
    e2e_start_pulse 2>/dev/null
    SERVER_PIDS=${E2E_PIDS[-1]}
  else
    e2e_start_pipewire --no-sink 2>/dev/null
  fi
  for mode in $MODES; do
    [ "$mode" = loaded ] && start_load
    for round in $(seq "$ROUNDS"); do
      tag=${server:0:2}${mode:0:1}$round
      run "$server" "$mode" "$round" "kelvitan" "kv$tag" e '^Kelvitan$' Kelvitan "$KELVITAN"
      if [ "${VMPK:-1}" = 1 ] && command -v vmpk >/dev/null 2>&1; then
        # VMPK's keyboard map starts its base octave on "z".
        HOME=$VMPK_FLUID XDG_CONFIG_HOME=$VMPK_FLUID/.config run "$server" "$mode" "$round" \
          "vmpk-fluidsynth" "vf$tag" z 'Virtual MIDI Piano Keyboard' FluidSynth vmpk
        HOME=$VMPK_PLAIN XDG_CONFIG_HOME=$VMPK_PLAIN/.config run "$server" "$mode" "$round" \
          "vmpk-default" "vd$tag" z 'Virtual MIDI Piano Keyboard' SonivoxEAS vmpk
      fi
    done
    [ "$mode" = loaded ] && stop_load
  done
  [ "$server" = pulse ] && grep -o 'Requested tlength=[0-9.]* ms, minreq=[0-9.]* ms' \
    "$E2E_DIR/pulse.log" | sort | uniq -c | sed 's/^/  PulseAudio requests: /' >&2
  stop_server
done

python3 - "$RAW" "$PRESSES" "$HOLD" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kv = dict(f.split("=", 1) for f in line.split())
    rows.setdefault((kv["server"], kv["mode"], kv["program"]), []).append(kv)
def spread(runs, key, fmt="{:.1f}"):
    vals = []
    for r in runs:
        try:
            vals.append(float(r[key]))
        except (KeyError, ValueError):
            pass
    if not vals:
        return "-"
    return "/".join(fmt.format(v) for v in (min(vals), statistics.median(vals), max(vals)))
print(f"Key press to sound out of the sink ({sys.argv[2]} presses a round), dropouts over a "
      f"{sys.argv[3]} s hold, processor use in % of a core; min/median/max over the rounds")
head = ("server", "mode", "program", "rounds", "median ms", "p90 ms", "dropouts/s",
        "idle %", "held %", "server idle %")
print("| " + " | ".join(head) + " |")
print("|" + "---|" * len(head))
for (server, mode, program), runs in rows.items():
    ok = [r for r in runs if "error" not in r]
    errors = sorted({r["error"] for r in runs if "error" in r})
    print("| " + " | ".join([
        server, mode, program, f"{len(ok)}" + (f" ({', '.join(errors)})" if errors else ""),
        spread(ok, "median"), spread(ok, "p90"), spread(ok, "dropouts_per_s", "{:.2f}"),
        spread(ok, "idle_cpu"), spread(ok, "held_cpu"), spread(ok, "server_idle_cpu")]) + " |")
EOF

[ "${JACK:-1}" = 1 ] || exit 0
# JACK with a 128-frame period (2.7 ms): the program plays there by itself once
# a server runs; the sound is read at the program's own output port.
E2E_JACK_PERIOD=128 e2e_start_jack
QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$KELVITAN" >"$E2E_DIR/jack-kelvitan.log" 2>&1 &
jpid=$!
e2e_track "$jpid"
e2e_wait_for 20 e2e_main_window || e2e_fail "no window on JACK"
sleep 1.5
port=$(timeout 5 jack_lsp | grep -i '^Kelvitan:' | head -n 1 || true)
if [ -z "$port" ]; then
  echo "kelvitan, JACK 128 frames: no JACK output port (see $E2E_DIR/jack-kelvitan.log)"
else
  e2e_focus "$(e2e_main_window)"
  echo "kelvitan, JACK 128 frames: $(/usr/bin/python3 "$HERE/sound_latency.py" jack "$port" e \
    "$PRESSES" "$HOLD" || echo "no sound")"
fi
e2e_stop "$jpid"
