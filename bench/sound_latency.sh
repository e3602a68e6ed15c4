#!/usr/bin/env bash
# Key press to sound out of the sound server, and dropouts of a held note, for
# the built-in synthesizer at its PulseAudio buffers (the default, 512 and 256
# frames) beside VMPK in the same run, each on its own null sink; then through
# a JACK server with a 128-frame period.
#   bench/sound_latency.sh KELVITAN_BINARY [PRESSES (30)] [HOLD_SECONDS (4)]
# VMPK is installed here when missing (Debian package vmpk), for this benchmark
# only; without it, or where it makes no sound, its rows say so.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
KELVITAN=$1
PRESSES=${2:-30}
HOLD=${3:-4}

source "$ROOT/tests/e2e/lib.sh"
trap - INT TERM
e2e_need python3 parec pactl xdotool

if ! command -v vmpk >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    vmpk >"$E2E_DIR/apt.log" 2>&1 || e2e_log "vmpk could not be installed (see apt output)"
fi

e2e_start_xvfb 2>/dev/null
e2e_start_pulse 2>/dev/null

row() { printf '%-40s %s\n' "$1" "$2"; }

# measure LABEL SINK KEY WINDOW_NAME COMMAND...: starts the program on its own
# null sink, gives its window the keyboard and prints its row.
measure() {
  local label=$1 sink=$2 key=$3 name=$4
  shift 4
  pactl load-module module-null-sink sink_name="$sink" rate=48000 channels=2 >/dev/null
  PULSE_SINK=$sink QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$@" >"$E2E_DIR/$sink.log" 2>&1 &
  local pid=$!
  e2e_track "$pid"
  local win=""
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    row "$label" "no window"
    e2e_stop "$pid"
    return
  fi
  sleep 1.5 # the synthesizer and its SoundFont are ready
  e2e_focus "$win"
  row "$label" "$(python3 "$HERE/sound_latency.py" pulse "$sink.monitor" "$key" "$PRESSES" "$HOLD" ||
    echo "no sound")"
  # The buffer the program's stream asked PulseAudio for, from the server's log.
  row "" "PulseAudio buffer: $(grep -o 'Requested tlength=[0-9.]* ms' "$E2E_DIR/pulse.log" |
    tail -n 1)"
  e2e_stop "$pid"
}

echo "Key press to sound out of the sink: $PRESSES presses; dropouts over a ${HOLD} s hold"
printf '%.0s-' {1..78}
echo
measure "kelvitan, PulseAudio, default (1024)" kv1024 e '^Kelvitan$' "$KELVITAN"
measure "kelvitan, PulseAudio, --audio-buffer 512" kv512 e '^Kelvitan$' "$KELVITAN" --audio-buffer 512
measure "kelvitan, PulseAudio, --audio-buffer 256" kv256 e '^Kelvitan$' "$KELVITAN" --audio-buffer 256

if command -v vmpk >/dev/null 2>&1; then
  # VMPK's own settings: its FluidSynth output on PulseAudio, with FluidSynth's
  # default buffer, the General MIDI SoundFont the program uses as well.
  vhome=$E2E_DIR/vmpk-home
  mkdir -p "$vhome/.config/vmpk.sourceforge.net"
  cat >"$vhome/.config/vmpk.sourceforge.net/VMPK-Virtual MIDI Piano Keyboard.conf" <<EOF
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
  # VMPK's keyboard map starts its base octave on "z".
  HOME=$vhome XDG_CONFIG_HOME=$vhome/.config measure "vmpk (FluidSynth, PulseAudio)" vmpk z \
    'Virtual MIDI Piano Keyboard' vmpk
else
  row "vmpk (FluidSynth, PulseAudio)" "not installed"
fi

# JACK with a 128-frame period (2.7 ms): the program plays there by itself once
# a server runs; the sound is read at the program's own output port.
E2E_JACK_PERIOD=128 e2e_start_jack
unset PULSE_SINK
QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$KELVITAN" --audio-buffer 1024 >"$E2E_DIR/jack-kelvitan.log" 2>&1 &
jpid=$!
e2e_track "$jpid"
e2e_wait_for 20 e2e_main_window || e2e_fail "no window on JACK"
sleep 1.5
port=$(timeout 5 jack_lsp | grep -i '^Kelvitan:' | head -n 1 || true)
if [ -z "$port" ]; then
  row "kelvitan, JACK 128 frames" "no JACK output port (see $E2E_DIR/jack-kelvitan.log)"
else
  e2e_focus "$(e2e_main_window)"
  row "kelvitan, JACK 128 frames" "$(/usr/bin/python3 "$HERE/sound_latency.py" jack "$port" e \
    "$PRESSES" "$HOLD" || echo "no sound")"
fi
e2e_stop "$jpid"
