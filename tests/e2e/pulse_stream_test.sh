#!/usr/bin/env bash
# The synthesizer's PulseAudio stream on a server of the test's own: its rate,
# its measured latency, and a buffer that grows after a real dropout; real time
# for its audio thread from RealtimeKit; then on PipeWire's PulseAudio
# interface, what it does differently there.
source "$(dirname "$0")/lib.sh"
TESTS=${1:-}
[ -x "$TESTS" ] || e2e_fail "test binary not given: '$TESTS'"
e2e_start_pulse
E2E_SERVER=pulseaudio "$TESTS" || e2e_fail "pulse stream tests"

# As a desktop user runs it: no right to ask the kernel for real time, and a
# stand-in for the desktop's RealtimeKit on a bus of the test's own, given to
# the program as its system bus.
e2e_need dbus-daemon dbus-send setpriv
rt=$E2E_DIR/rtkit
mkdir -p "$rt"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$rt/bus" >"$rt/bus.log" 2>&1 &
e2e_track $!
e2e_wait_for 5 test -S "$rt/bus" || e2e_fail "no bus for the stand-in RealtimeKit"
/usr/bin/python3 "$(dirname "$0")/fake_realtimekit.py" "unix:path=$rt/bus" "$rt/grants" \
  >"$rt/kit.log" 2>&1 &
e2e_track $!
kit_ready() {
  dbus-send --bus="unix:path=$rt/bus" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.RealtimeKit1 | grep -q "boolean true"
}
e2e_wait_for 10 kit_ready || e2e_fail "the stand-in RealtimeKit did not start: $(cat "$rt/kit.log")"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$rt/bus E2E_RTKIT_GRANTS=$rt/grants \
  setpriv --bounding-set=-sys_nice "$TESTS" --gtest_filter='*RealtimeKit*' ||
  e2e_fail "pulse stream tests with RealtimeKit: $(cat "$rt/kit.log")"
e2e_start_pipewire
E2E_SERVER=pipewire "$TESTS" --gtest_filter='*PipeWire*' || e2e_fail "pulse stream tests on PipeWire"
e2e_log "PASS"
