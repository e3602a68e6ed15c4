#!/usr/bin/env bash
# The synthesizer's PulseAudio stream on a server of the test's own: its rate,
# its measured latency, and a buffer that grows after a real dropout.
source "$(dirname "$0")/lib.sh"
TESTS=${1:-}
[ -x "$TESTS" ] || e2e_fail "test binary not given: '$TESTS'"
e2e_start_pulse
"$TESTS" || e2e_fail "pulse stream tests"
e2e_log "PASS"
