#!/usr/bin/env bash
# The synthesizer's PulseAudio stream on a server of the test's own: its rate,
# its measured latency, and a buffer that grows after a real dropout; then on
# PipeWire's PulseAudio interface, what it does differently there.
source "$(dirname "$0")/lib.sh"
TESTS=${1:-}
[ -x "$TESTS" ] || e2e_fail "test binary not given: '$TESTS'"
e2e_start_pulse
E2E_SERVER=pulseaudio "$TESTS" || e2e_fail "pulse stream tests"
e2e_start_pipewire
E2E_SERVER=pipewire "$TESTS" --gtest_filter='*PipeWire*' || e2e_fail "pulse stream tests on PipeWire"
e2e_log "PASS"
