# Shared pieces of the whole-program tests: each test sources this file, starts the
# servers it needs and the real program, and leaves nothing running behind it.
# Every server and program is started by the test itself and stopped by its process
# id when the test ends, however it ends.

set -euo pipefail

E2E_SKIP=77
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kelvitan-e2e.XXXXXX")
chmod 700 "$E2E_DIR"
E2E_PIDS=()
E2E_KEEP=${KELVITAN_E2E_KEEP:-0}

# Each test gets its own runtime folder, so the program's single-instance lock and
# the servers' sockets never meet those of a test running beside it.
export XDG_RUNTIME_DIR=$E2E_DIR/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# And its own data folder, where the program keeps copies of unsaved scores.
export XDG_DATA_HOME=$E2E_DIR/data
# No JACK client may start a server of its own: only the test's server counts.
export JACK_NO_START_SERVER=1

e2e_log() { printf '[%s] %s\n' "$(date +%T.%3N)" "$*" >&2; }

e2e_fail() {
  e2e_log "FAIL: $*"
  exit 1
}

e2e_skip() {
  e2e_log "SKIP: $*"
  exit "$E2E_SKIP"
}

e2e_cleanup() {
  local rc=$?
  local i pid
  # Stop in reverse order: the program before the servers it talks to.
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    e2e_reap "${E2E_PIDS[i]}"
  done
  if [ "$rc" -ne 0 ] && [ "$rc" -ne "$E2E_SKIP" ]; then
    local f
    for f in "$E2E_DIR"/*.log; do
      [ -s "$f" ] || continue
      echo "----- $(basename "$f") (last lines) -----" >&2
      tail -n 30 "$f" >&2
    done
  fi
  if [ "$E2E_KEEP" = 1 ]; then
    e2e_log "kept $E2E_DIR"
  else
    rm -rf "$E2E_DIR"
  fi
  exit "$rc"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

e2e_track() { E2E_PIDS+=("$1"); }

# JACK keeps the list of its servers in /dev/shm, shared by every test on the
# machine, and a server that was killed leaves its entry there; after a few no
# server starts ("Too many servers already active"). A test of JACK calls this
# first, with its arguments: where the system allows it, the test runs again in
# a mount namespace of its own with an empty /dev/shm.
e2e_private_shm() {
  [ -z "${E2E_PRIVATE_SHM:-}" ] || return 0
  unshare -m true 2>/dev/null || return 0
  rm -rf "$E2E_DIR"
  trap - EXIT
  exec unshare -m -- env E2E_PRIVATE_SHM=1 bash -c \
    'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
}

# Waits up to 3 s for a process told to stop, then kills it.
e2e_reap() {
  local pid=$1
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Stops one tracked process now (the others stay for the trap).
e2e_stop() {
  kill "$1" 2>/dev/null || true
  e2e_reap "$1"
}

e2e_need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || e2e_skip "$t is not installed (scripts/setup.sh installs it)"
  done
}

# e2e_wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
e2e_wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

e2e_check_binary() {
  KELVITAN=${1:-}
  [ -n "$KELVITAN" ] && [ -x "$KELVITAN" ] || e2e_fail "program binary not given or not executable: '$KELVITAN'"
}

# Xvfb picks a free display number itself and writes it to the descriptor given.
e2e_start_xvfb() {
  e2e_need Xvfb xdotool
  local fifo=$E2E_DIR/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$E2E_DIR/xvfb.log" 2>&1 &
  e2e_track $!
  e2e_wait_for 10 test -s "$fifo" || e2e_fail "Xvfb did not start"
  export DISPLAY=:$(tr -d '[:space:]' <"$fifo")
  e2e_wait_for 10 xdotool getmouselocation || e2e_fail "Xvfb on $DISPLAY does not answer"
  e2e_log "Xvfb on $DISPLAY"
}

# A PulseAudio server of the test's own, with one null sink "kv" whose monitor the
# test records from. It runs in the foreground as a child of the test; its log
# ($E2E_DIR/pulse.log) tells the buffer each stream asked for. The tests' server
# carries all audio over its socket; E2E_PULSE_SHM=1 lets clients share memory
# with it, as a desktop's server does (for measuring what a client costs there).
e2e_start_pulse() {
  e2e_need pulseaudio pactl parec
  local d=$E2E_DIR/pulse noshm=yes
  [ "${E2E_PULSE_SHM:-0}" = 1 ] && noshm=no
  mkdir -p -m 700 "$d" "$d/home" "$d/run"
  HOME=$d/home XDG_RUNTIME_DIR=$d/run PULSE_RUNTIME_PATH=$d/run PULSE_STATE_PATH=$d/state \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --system=false --disable-shm=$noshm --log-level=info --realtime=yes --high-priority=yes \
    -L "module-native-protocol-unix socket=$d/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kv rate=48000 channels=2" \
    -L "module-always-sink" >"$E2E_DIR/pulse.log" 2>&1 &
  e2e_track $!
  export PULSE_SERVER=unix:$d/native
  e2e_wait_for 10 pactl info || e2e_fail "PulseAudio did not start"
  pactl set-default-sink kv
  e2e_log "PulseAudio at $PULSE_SERVER"
}

# A PipeWire server with its PulseAudio interface, headless (as a Debian desktop
# runs it): its own session bus and runtime folder, and a null sink "kv" as the
# default. Sets PULSE_SERVER, and SERVER_PIDS for those who measure it.
e2e_start_pipewire() {
  e2e_need pipewire wireplumber pipewire-pulse dbus-run-session pactl
  local d=$E2E_DIR/pipewire pid
  mkdir -p -m 700 "$d/run" "$d/home"
  HOME=$d/home XDG_RUNTIME_DIR=$d/run PIPEWIRE_RUNTIME_DIR=$d/run \
    dbus-run-session -- bash -c '
      pipewire & echo $! >"$0/pids"
      sleep 0.3
      wireplumber & echo $! >>"$0/pids"
      pipewire-pulse & echo $! >>"$0/pids"
      wait' "$d" >"$E2E_DIR/pipewire.log" 2>&1 &
  e2e_track $!
  export PULSE_SERVER=unix:$d/run/pulse/native
  e2e_wait_for 10 pactl info || e2e_fail "PipeWire's PulseAudio interface did not start"
  SERVER_PIDS=$(paste -sd, "$d/pids")
  for pid in $(cat "$d/pids"); do e2e_track "$pid"; done
  if [ "${1:-}" != --no-sink ]; then
    pactl load-module module-null-sink sink_name=kv rate=48000 channels=2 >/dev/null
    pactl set-default-sink kv
  fi
  e2e_log "PipeWire at $PULSE_SERVER"
}

# A JACK server with the dummy driver; clients find it through JACK_DEFAULT_SERVER.
# A short period keeps the time stamps of MIDI events fine-grained.
# JACK keeps a machine-wide table of eight servers, and a server that does not
# get to unregister (killed on a stalled machine) keeps its entry until one of
# the same name starts. So the servers take the names of eight slots, each held
# by a lock while its test runs, and a dead one's entry is taken over.
e2e_start_jack() {
  e2e_need jackd jack_lsp jack_connect jack_midi_dump flock
  local slot
  for slot in 0 1 2 3 4 5 6 7 -; do
    [ "$slot" != - ] || e2e_fail "all eight JACK server slots are taken"
    exec {E2E_JACK_LOCK}>"${TMPDIR:-/tmp}/kelvitan-e2e-jack-$slot.lock"
    flock -n "$E2E_JACK_LOCK" && break
    exec {E2E_JACK_LOCK}>&-
  done
  export JACK_DEFAULT_SERVER=kelvitan-e2e-$slot
  export JACK_NO_AUDIO_RESERVATION=1
  local attempt pid
  for attempt in 1 2; do
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "${E2E_JACK_PERIOD:-128}" \
      >"$E2E_DIR/jack.log" 2>&1 &
    pid=$!
    e2e_track "$pid"
    e2e_wait_for 10 timeout 5 jack_lsp && break
    # A table full of dead servers' entries (left by servers of other names)
    # is thrown away, but only while no JACK server runs on the machine at all.
    if [ "$attempt" -eq 1 ] && grep -q "Too many servers" "$E2E_DIR/jack.log" &&
      ! pgrep -x jackd >/dev/null; then
      e2e_log "JACK's server table is full of dead servers; clearing it"
      rm -f /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]*-[0-9]*
      continue
    fi
    e2e_fail "JACK server did not start"
  done
  e2e_log "JACK server $JACK_DEFAULT_SERVER"
}

# e2e_start_program ARGS...: starts the program on the test's display and waits
# for its main window; sets KV_PID and KV_WIN.
e2e_start_program() {
  # The practice record and recovery copies stay in the test's own folder.
  mkdir -p "$E2E_DIR/data"
  XDG_DATA_HOME=$E2E_DIR/data QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$KELVITAN" "$@" >"$E2E_DIR/kelvitan.log" 2>&1 &
  KV_PID=$!
  e2e_track "$KV_PID"
  e2e_wait_for 20 e2e_main_window || e2e_fail "no visible Kelvitan window within 20 s"
  KV_WIN=$(e2e_main_window)
  e2e_log "program pid $KV_PID, window $KV_WIN"
}

# The visible windows titled exactly "Kelvitan" (the main window, and a message box
# while one shows, since message boxes carry the program's title).
e2e_windows() { xdotool search --onlyvisible --name '^Kelvitan$' 2>/dev/null || true; }

e2e_main_window() {
  local w
  w=$(e2e_windows | head -n 1)
  [ -n "$w" ] && echo "$w"
}

# Gives the window the keyboard focus; there is no window manager under Xvfb, so
# the test sets the X input focus itself.
e2e_focus() {
  timeout 5 xdotool windowfocus --sync "$1" || xdotool windowfocus "$1"
  sleep 0.2
}

# Window geometry: sets WIN_X WIN_Y WIN_W WIN_H.
e2e_geometry() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
}

# The controls stand in a client area of 9795 x 6600 twips (653 x 440 pixels) between
# the menu bar and the status bar (330 twips, 22 pixels); the menu bar takes the rest
# of the window's height.
E2E_CLIENT_H=440
E2E_STATUS_H=22
e2e_menubar_height() {
  e2e_geometry "$1"
  echo $((WIN_H - E2E_CLIENT_H - E2E_STATUS_H))
}

# e2e_click_twips WINDOW LEFT TOP WIDTH HEIGHT: clicks the middle of a control
# given in twips of the client area.
e2e_click_twips() {
  local win=$1 left=$2 top=$3 width=$4 height=$5
  local mb
  mb=$(e2e_menubar_height "$win")
  local x=$(((left + width / 2) / 15)) y=$(((top + height / 2) / 15 + mb))
  xdotool mousemove --window "$win" "$x" "$y" click 1
}

# Waits until COUNT visible "Kelvitan" windows show (a message box makes two).
e2e_wait_windows() {
  local count=$1 limit=${2:-10}
  e2e_wait_for "$limit" bash -c "[ \$(xdotool search --onlyvisible --name '^Kelvitan\$' 2>/dev/null | wc -l) -eq $count ]"
}

# Writes a score file in code page 932 with CR LF line ends. Arguments: path, score
# line (key code, 4-digit base duration, title), then note lines.
e2e_write_score() {
  local path=$1
  shift
  python3 - "$path" "$@" <<'EOF'
import sys
path, lines = sys.argv[1], ["kelvitan"] + sys.argv[2:] + ["enddata"]
with open(path, "wb") as f:
    for line in lines:
        f.write(line.encode("cp932") + b"\r\n")
EOF
}

# The program's visible windows: the main window, message boxes and open menus.
e2e_program_windows() { xdotool search --onlyvisible --class '^kelvitan$' 2>/dev/null | sort || true; }

# e2e_wait_menus COUNT [NOT]: waits until COUNT windows of the program show, and
# when NOT is given, a set of them other than NOT (one menu replaced another).
e2e_wait_menus() {
  local count=$1 not=${2:-} now end=$((SECONDS + 10))
  while :; do
    now=$(e2e_program_windows)
    if [ "$(printf '%s' "$now" | grep -c .)" -eq "$count" ] && [ "$now" != "$not" ]; then
      return 0
    fi
    [ "$SECONDS" -lt "$end" ] || e2e_fail "menus: expected $count windows of the program"
    sleep 0.05
  done
}

# e2e_open_file_menu WINDOW: a click on "File", the first menu of the bar.
e2e_open_file_menu() {
  e2e_focus "$1"
  xdotool mousemove --window "$1" 15 $(($(e2e_menubar_height "$1") / 2)) click 1
  e2e_wait_menus 2
}

# e2e_choose_instrument WINDOW N: Option > "音色の変更" > item N (0 "オルガン",
# 1 "ピアノ", 2 "ギター"). The menu items have no access keys, so the menu bar is
# opened with a click on "File" and walked with the arrow keys; each step waits
# for its menu to show, and the keyboard focus goes back to the window after.
e2e_choose_instrument() {
  local win=$1 n=$2 i shown
  e2e_open_file_menu "$win"
  shown=$(e2e_program_windows)
  xdotool key Right # Option, its first item "音色の変更" active
  e2e_wait_menus 2 "$shown"
  xdotool key Right # into the submenu, "オルガン" active
  e2e_wait_menus 3
  for ((i = 0; i < n; i++)); do
    xdotool key Down
  done
  xdotool key Return
  e2e_wait_menus 1
  e2e_focus "$win"
}

# Starts jack_midi_dump and connects the program's MIDI port to it. Its lines read
# "  FRAME: b0 78 00 description", FRAME counted at 48000 a second from its start.
E2E_DUMP=$E2E_DIR/mididump.txt
e2e_start_mididump() {
  stdbuf -oL jack_midi_dump -a kvdump >"$E2E_DUMP" 2>"$E2E_DIR/mididump.log" &
  e2e_track $!
  e2e_wait_for 10 bash -c "timeout 5 jack_lsp | grep -qx 'kvdump:input'" || e2e_fail "jack_midi_dump did not start"
  local port
  e2e_wait_for 10 bash -c "timeout 5 jack_lsp | grep -i kelvitan" || e2e_fail "the program has no JACK MIDI port"
  port=$(timeout 5 jack_lsp | grep -i kelvitan | head -n 1)
  timeout 5 jack_connect "$port" kvdump:input || e2e_fail "cannot connect $port"
  e2e_wait_for 5 bash -c "timeout 5 jack_lsp -c '$port' | grep -q kvdump:input" || e2e_fail "$port not connected"
  e2e_log "MIDI port $port connected to jack_midi_dump"
}

# The bytes of each event received since the last e2e_midi_mark, one event a
# line ("b0 78 00").
E2E_MIDI_FROM=0
e2e_midi_bytes() {
  awk '/^ *[0-9]+:/ { out = ""; for (i = 2; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) out = out (out == "" ? "" : " ") $i; print out }' "$E2E_DUMP" |
    tail -n +$((E2E_MIDI_FROM + 1))
}
e2e_midi_count() { grep -c '^ *[0-9]\+:' "$E2E_DUMP" || true; }
e2e_midi_mark() { E2E_MIDI_FROM=$(e2e_midi_count); }

# Waits until at least N events have arrived since the mark.
e2e_wait_midi() {
  local n=$1 limit=${2:-5}
  local end=$((SECONDS + limit))
  while [ $(($(e2e_midi_count) - E2E_MIDI_FROM)) -lt "$n" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# JACK's late cycles so far; each can lose the MIDI events of that cycle on
# their way to the dump.
e2e_xruns() { grep -c XRun "$E2E_DIR/jack.log" || true; }

# A run measured through JACK's dummy driver is spoiled by the server's late
# cycles. On a virtual machine they come in spells (the host busy with other
# guests) that last seconds, so a spoiled run is played again up to this many
# times, each after a pause a second longer than the one before (three at most)
# for a spell to pass.
# shellcheck disable=SC2034 # read by the tests
E2E_TIMING_ATTEMPTS=8
e2e_timing_pause() {
  local s=$(($1 - 1))
  [ "$s" -le 3 ] || s=3
  [ "$s" -eq 0 ] || sleep "$s"
}

# e2e_spoiled_throughout WHAT [CLEAN_MISSES]: every run of a measurement was
# spoiled. A time out of tolerance in a run without a late cycle is the program's
# fault. Late cycles in every run mean this machine could not keep JACK's time (a
# host that takes its virtual processors away for tens of milliseconds): the test
# goes on with what it can still check and ends skipped, as nothing was measured.
E2E_UNMEASURED=
e2e_spoiled_throughout() {
  [ "${2:-0}" -eq 0 ] || e2e_fail "$1: note times out of tolerance in a run without JACK xruns"
  e2e_log "$1: JACK xruns in every run; not measured"
  E2E_UNMEASURED+="${E2E_UNMEASURED:+, }$1"
}

# The end of a test that measures times: skipped when a measurement never got a
# clean run.
e2e_pass() {
  [ -z "$E2E_UNMEASURED" ] || e2e_skip "this machine could not keep JACK's time for: $E2E_UNMEASURED"
  e2e_log "PASS"
}

# e2e_midi_section LABEL STEPS EXPECTED...: runs the function STEPS and expects
# exactly EXPECTED from it. A section whose events differ while the JACK server
# had a late cycle is run again (five times at most), as the loss may be the
# server's; a difference without one fails at once, as does a step that fails.
E2E_SECTION_ATTEMPTS=5
e2e_midi_section() {
  local label=$1 steps=$2 attempt before want
  shift 2
  want=$(printf '%s\n' "$@")
  for ((attempt = 1; attempt <= E2E_SECTION_ATTEMPTS; attempt++)); do
    e2e_midi_mark
    before=$(e2e_xruns)
    "$steps"
    e2e_wait_midi $# || true
    sleep 0.3 # anything more than expected arrives too
    [ "$(e2e_midi_bytes)" != "$want" ] || break
    [ "$(e2e_xruns)" -gt "$before" ] && [ "$attempt" -lt "$E2E_SECTION_ATTEMPTS" ] || break
    e2e_log "$label: JACK xruns during attempt $attempt: $(e2e_midi_bytes | paste -sd '|')"
  done
  e2e_expect_midi "$label" "$@"
}

# e2e_expect_midi LABEL EXPECTED...: the events received are exactly EXPECTED.
e2e_expect_midi() {
  local label=$1
  shift
  local want got
  want=$(printf '%s\n' "$@")
  got=$(e2e_midi_bytes)
  if [ "$got" != "$want" ]; then
    echo "expected:" >&2
    printf '  %s\n' "$@" >&2
    echo "received:" >&2
    e2e_midi_bytes | sed 's/^/  /' >&2
    e2e_fail "$label: wrong MIDI messages"
  fi
  e2e_log "$label: $(echo "$got" | paste -sd '|')"
}
