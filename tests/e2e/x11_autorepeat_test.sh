#!/usr/bin/env bash
# The X server grants the program detectable auto-repeat, so a held key arrives as
# presses only and a released key is sent in the event that brings it: no grace.
source "$(dirname "$0")/lib.sh"
probe=${1:?usage: x11_autorepeat_test.sh PROBE}
e2e_start_xvfb
"$probe" >"$E2E_DIR/probe.log" 2>&1 || e2e_fail "on Xvfb: $(cat "$E2E_DIR/probe.log")"
e2e_log "$(cat "$E2E_DIR/probe.log")"
