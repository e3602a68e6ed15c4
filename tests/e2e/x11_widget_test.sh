#!/usr/bin/env bash
# Widget tests that need a real X server rather than the offscreen platform (window
# placement, frames): the given test program's chosen tests, run on Xvfb through xcb.
#   x11_widget_test.sh TEST_PROGRAM GTEST_FILTER
source "$(dirname "$0")/lib.sh"
PROGRAM=${1:?test program}
FILTER=${2:?gtest filter}
[ -x "$PROGRAM" ] || e2e_fail "test program not executable: $PROGRAM"
e2e_start_xvfb
QT_QPA_PLATFORM=xcb "$PROGRAM" --gtest_filter="$FILTER" || e2e_fail "$FILTER failed on $DISPLAY"
e2e_log "PASS"
